/*
 * Derives a tick count from one of two time sources, chosen by the driven flag in the shared
 * ClockState: local wall-clock time, or monotonic time scaled from an origin that Drive stores.
 * Ticks and NanosUntilNextTick test the same flag, so the wait is computed from the source the
 * count uses.
 */
#include "machine/clock.h"

#include <time.h>

namespace machine {
namespace {

// Tick length: 65536 / 1193180 s, kept as an exact ratio in microseconds.
constexpr std::int64_t kTickNumerator_us = 65536000000LL;  // us per tick, times 1193180
constexpr std::int64_t kTickDenominator = 1193180;

// Microseconds since local midnight.
std::int64_t MicrosSinceMidnight() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  std::int64_t day_seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return day_seconds * 1000000 + now.tv_nsec / 1000;
}

std::uint32_t TicksOf(std::int64_t micros) {
  std::int64_t ticks = micros * kTickDenominator / kTickNumerator_us;
  // A full day is slightly over 1573040 ticks (about 1573040.04), so the modulo already gives 0 in
  // the last 2 ms or so before midnight.
  return static_cast<std::uint32_t>(ticks % kTicksPerDay);
}

}  // namespace

std::int64_t MonotonicNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::uint32_t Clock::Ticks() const {
  if (state_.driven.load(std::memory_order_acquire) == 0) return TicksOf(MicrosSinceMidnight());
  long double elapsed_ns = static_cast<long double>(MonotonicNanos() - state_.origin_ns.load());
  long double ticks = elapsed_ns * state_.rate.load() * kTickDenominator / (kTickNumerator_us * 1000.0L);
  auto whole = static_cast<std::uint64_t>(ticks) + state_.origin_tick.load();
  return static_cast<std::uint32_t>(whole % kTicksPerDay);
}

std::int64_t Clock::NanosUntilNextTick() const {
  std::int64_t wait_ns;
  if (state_.driven.load(std::memory_order_acquire) == 0) {
    std::int64_t micros = MicrosSinceMidnight();
    std::int64_t ticks = micros * kTickDenominator / kTickNumerator_us;
    // Rounds up to the first whole microsecond inside the next tick: from micros 0 the boundary is
    // 54925.49, so next_us is 54926; at 54925 the count would still be 0.
    std::int64_t next_us = ((ticks + 1) * kTickNumerator_us + kTickDenominator - 1) / kTickDenominator;
    wait_ns = (next_us - micros) * 1000;
  } else {
    long double tick_ns = kTickNumerator_us * 1000.0L / kTickDenominator / state_.rate.load();
    long double elapsed_ns = static_cast<long double>(MonotonicNanos() - state_.origin_ns.load());
    long double into = elapsed_ns - tick_ns * static_cast<std::uint64_t>(elapsed_ns / tick_ns);
    wait_ns = static_cast<std::int64_t>(tick_ns - into) + 1;
  }
  return wait_ns < 1 ? 1 : wait_ns;
}

void Clock::Drive(std::uint32_t start_tick, std::uint32_t rate) {
  state_.origin_tick.store(start_tick % kTicksPerDay);
  // A rate of 0 becomes 1 because NanosUntilNextTick divides by it.
  state_.rate.store(rate == 0 ? 1 : rate);
  state_.origin_ns.store(MonotonicNanos());
  // Stored last with release: a reader whose acquire load sees 1 also sees the origin and rate
  // stored above.
  state_.driven.store(1, std::memory_order_release);
}

}  // namespace machine
