#include "machine/session/pc_idle.h"

#include <unistd.h>


namespace machine {

bool PcIdle::Waiting() {
  bool with_clock = state_.clock_reads.load(std::memory_order_relaxed) > 0;
  if (!reported_) {
    reported_ = true;
    state_.idle_episode.fetch_add(1);
    state_.idle_with_clock.store(with_clock ? 1 : 0);
    if (idle_fd_ >= 0) {
      char c = with_clock ? kIdleByteKeyOrClock : kIdleByteKey;
      (void)!write(idle_fd_, &c, 1);
    }
  }
  return with_clock;
}

void PcIdle::WaitingForClock() {
  if (idle_fd_ < 0) return;
  char c = kIdleByteClock;
  (void)!write(idle_fd_, &c, 1);
}

void PcIdle::KeyTaken() {
  state_.keys_read.fetch_add(1);
  state_.empty_polls.store(0);
  state_.clock_reads.store(0);
  reported_ = false;
}

void PcIdle::ClockRead(std::uint32_t ticks) {
  if (ticks != last_ticks_) {
    // A new tick is news the program acts on (a timed wait may end now), so
    // the run of empty polls starts again: the poll that follows must not
    // sleep through the next tick. The wait already reported stays reported.
    last_ticks_ = ticks;
    Restart();
  } else if (state_.empty_polls.load(std::memory_order_relaxed) > 0) {
    state_.clock_reads.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace machine
