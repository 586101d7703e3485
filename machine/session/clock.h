// The BIOS time-of-day counter: ticks of 1193180/65536 Hz (about 18.2 a
// second) since local midnight, 1,573,040 a day. The time of day is read
// once per session; from then on the counter runs on the monotonic clock,
// so a daylight-saving change or a step of the wall clock never shortens or
// stretches a wait, and it still wraps at midnight as the BIOS counter does.
// Tests and the session runner may drive it: start it at a chosen tick and
// run it N times as fast, so that no test waits real seconds for a slide show.
#pragma once

#include <cstdint>

#include "machine/session/console_segment.h"

namespace machine {

inline constexpr std::uint32_t kTicksPerDay = 1573040;

// Monotonic host time in nanoseconds.
std::int64_t MonotonicNanos();
// Microseconds since local midnight by the wall clock.
std::int64_t MicrosSinceLocalMidnight();

class Clock {
 public:
  using WallClock = std::int64_t (*)();  // microseconds since local midnight
  explicit Clock(ClockState& state, WallClock wall = MicrosSinceLocalMidnight) : state_(state), wall_(wall) {}

  std::uint32_t Ticks() const;
  // Nanoseconds of the session's time since its origin: host time, as many
  // times as fast as the counter runs.
  std::int64_t SessionNanos() const;
  // Host nanoseconds until the session's time reaches `session_ns` (0 when
  // past); -1 under simulated time, when only the runner moves it there.
  std::int64_t HostNanosUntil(std::int64_t session_ns) const;
  // Host nanoseconds until Ticks() changes next (at least 1).
  std::int64_t NanosUntilNextTick() const;

  // From now on the counter starts at start_tick and runs rate times as fast.
  void Drive(std::uint32_t start_tick, std::uint32_t rate);
  // From now on the session's time is the runner's: it stands still until
  // the runner moves it (Advance), and nobody waits for it by host time.
  void Simulate(std::uint32_t start_tick);
  bool simulated() const { return state_.simulated.load(std::memory_order_acquire) != 0; }
  // A waiting program is due at this session time (simulated time only).
  void SetDue(std::int64_t session_ns) { state_.due_ns.store(session_ns); }
  // The session time of the next tick.
  std::int64_t SessionNanosOfNextTick() const;
  // The runner moves simulated time to the moment due; false when none is.
  bool Advance();

 private:
  void StartIfNeeded() const;
  ClockState& state_;
  WallClock wall_;
};

}  // namespace machine
