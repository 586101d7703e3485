// How a program waits, counted on its own: a run of empty keyboard polls
// with nothing between them but clock reads means the program waits for a
// key (or for a key or the clock), and a headless runner is told so once.
#pragma once

#include <cstdint>

#include "machine/session/console_segment.h"

namespace machine {

// Empty polls in a row after which a program counts as waiting.
inline constexpr std::uint32_t kIdlePolls = 3;

// The bytes a program writes to the runner's idle pipe.
inline constexpr char kIdleByteKey = 'K';
inline constexpr char kIdleByteKeyOrClock = 'C';
inline constexpr char kIdleByteClock = 'T';  // under simulated time: due at the clock's due moment

class PcIdle {
 public:
  // idle_fd: the runner's pipe for the news that the program waits, or -1.
  PcIdle(IdleState& state, int idle_fd) : state_(state), idle_fd_(idle_fd) {}

  // Anything but a poll or a clock read: the run starts again.
  void Activity() {
    if (state_.empty_polls.load(std::memory_order_relaxed) != 0) Restart();
    reported_ = false;
  }
  // An empty poll; the length of the run now.
  std::uint32_t EmptyPoll() { return state_.empty_polls.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The run is long enough: tells the runner once; true when the program
  // reads the clock in its loop (its wait ends at a tick too).
  bool Waiting();
  void KeyTaken();
  // The runner is told that the program waits for the session's clock
  // (simulated time), every time it does.
  void WaitingForClock();
  // A clock read that gave `ticks`.
  void ClockRead(std::uint32_t ticks);

 private:
  void Restart() {
    state_.empty_polls.store(0, std::memory_order_relaxed);
    state_.clock_reads.store(0, std::memory_order_relaxed);
  }
  IdleState& state_;
  int idle_fd_;
  bool reported_ = false;
  std::uint32_t last_ticks_ = 0xFFFFFFFF;  // the clock as the program last read it
};

}  // namespace machine
