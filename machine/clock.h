// The BIOS time-of-day counter: ticks of 1193180/65536 Hz (about 18.2 a
// second) since local midnight, 1,573,040 a day. Tests and the session runner
// may drive it: start it at a chosen tick and run it N times as fast, so that
// no test waits real seconds for a slide show.
#pragma once

#include <cstdint>

#include "machine/console_segment.h"

namespace machine {

inline constexpr std::uint32_t kTicksPerDay = 1573040;

// Monotonic host time in nanoseconds.
std::int64_t MonotonicNanos();

class Clock {
 public:
  explicit Clock(ClockState& state) : state_(state) {}

  std::uint32_t Ticks() const;
  // Host nanoseconds until Ticks() changes next (at least 1).
  std::int64_t NanosUntilNextTick() const;

  // From now on the counter starts at start_tick and runs rate times as fast.
  void Drive(std::uint32_t start_tick, std::uint32_t rate);

 private:
  ClockState& state_;
};

}  // namespace machine
