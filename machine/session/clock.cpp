/*
 * Turns elapsed time into a tick count that wraps at midnight. The wall clock is read only while
 * the ClockState has no origin yet; after that, time is the monotonic clock's distance from the
 * origin, times the rate. Under Simulate it is sim_ns instead, which stands still until Advance
 * moves it to the moment left by SetDue.
 */
#include "machine/session/clock.h"

#include <time.h>

namespace machine {
namespace {

// Tick length: 65536 / 1193180 s, kept as an exact ratio in microseconds.
constexpr std::int64_t kTickNumerator_us = 65536000000LL;  // us per tick, times 1193180
constexpr std::int64_t kTickDenominator = 1193180;

// `started` is stored last, with release, so that whoever sees it set in StartIfNeeded sees the
// origin and rate too. A rate of 0 becomes 1 because the waits divide by it.
void SetOrigin(ClockState& state, std::uint32_t tick, std::int64_t origin_ns, std::uint32_t rate) {
  state.origin_tick.store(tick % kTicksPerDay);
  state.rate.store(rate == 0 ? 1 : rate);
  state.origin_ns.store(origin_ns);
  state.started.store(1, std::memory_order_release);
}

}  // namespace

std::int64_t MonotonicNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The clock's reading, not the time elapsed: on a day with a clock change the two differ.
std::int64_t MicrosSinceLocalMidnight() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  std::int64_t day_seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return day_seconds * 1000000 + now.tv_nsec / 1000;
}

void Clock::StartIfNeeded() const {
  if (state_.started.load(std::memory_order_acquire) != 0) return;
  // The tick under way keeps its place: the origin is the moment it began.
  std::int64_t micros = wall_();
  std::int64_t tick = micros * kTickDenominator / kTickNumerator_us;
  // Rounded up: tick 1 begins at 54925.49 us, kept as 54926. `micros` is whole, so into_ns is
  // never negative.
  std::int64_t tick_start_us = (tick * kTickNumerator_us + kTickDenominator - 1) / kTickDenominator;
  std::int64_t into_ns = (micros - tick_start_us) * 1000;
  // A day holds 1573040.04 ticks, so its last 2 ms give tick 1573040, which wraps to 0.
  SetOrigin(state_, static_cast<std::uint32_t>(tick % kTicksPerDay), MonotonicNanos() - into_ns, 1);
}

std::uint32_t Clock::Ticks() const {
  StartIfNeeded();
  if (simulated()) {
    const std::int64_t ticks = state_.sim_ns.load() / 1000 * kTickDenominator / kTickNumerator_us;
    return static_cast<std::uint32_t>((ticks + state_.origin_tick.load()) % kTicksPerDay);
  }
  // In 64-bit integers, nanoseconds times 1193180 would overflow after about two hours at rate 1.
  long double elapsed_ns = static_cast<long double>(MonotonicNanos() - state_.origin_ns.load());
  long double ticks = elapsed_ns * state_.rate.load() * kTickDenominator / (kTickNumerator_us * 1000.0L);
  auto whole = static_cast<std::uint64_t>(ticks) + state_.origin_tick.load();
  return static_cast<std::uint32_t>(whole % kTicksPerDay);
}

std::int64_t Clock::SessionNanos() const {
  StartIfNeeded();
  if (simulated()) return state_.sim_ns.load();
  return (MonotonicNanos() - state_.origin_ns.load()) * state_.rate.load();
}

std::int64_t Clock::HostNanosUntil(std::int64_t session_ns) const {
  const std::int64_t ahead = session_ns - SessionNanos();
  if (simulated()) return ahead <= 0 ? 0 : -1;
  const std::int64_t rate = state_.rate.load();
  // Rounded up so that a wait never ends early: 10 ns ahead at rate 3 is 4 host ns, not 3.
  return ahead <= 0 ? 0 : (ahead + rate - 1) / rate;
}

std::int64_t Clock::NanosUntilNextTick() const {
  StartIfNeeded();
  long double tick_ns = kTickNumerator_us * 1000.0L / kTickDenominator / state_.rate.load();
  long double elapsed_ns = static_cast<long double>(MonotonicNanos() - state_.origin_ns.load());
  long double into = elapsed_ns - tick_ns * static_cast<std::uint64_t>(elapsed_ns / tick_ns);
  // The cast drops the fraction; the added 1 carries the wait past the tick's edge.
  std::int64_t wait_ns = static_cast<std::int64_t>(tick_ns - into) + 1;
  return wait_ns < 1 ? 1 : wait_ns;
}

void Clock::Simulate(std::uint32_t start_tick) {
  state_.sim_ns.store(0);
  state_.due_ns.store(-1);
  SetOrigin(state_, start_tick, MonotonicNanos(), 1);
  // Set last, so that a reader who sees it finds sim_ns already at 0.
  state_.simulated.store(1, std::memory_order_release);
}

std::int64_t Clock::SessionNanosOfNextTick() const {
  const std::int64_t now_us = SessionNanos() / 1000;
  const std::int64_t next = now_us * kTickDenominator / kTickNumerator_us + 1;
  // Rounded up to a whole microsecond, as Ticks() counts in those: at 54925 us it would still give
  // the old tick.
  return (next * kTickNumerator_us + kTickDenominator - 1) / kTickDenominator * 1000;
}

bool Clock::Advance() {
  // Taken and cleared in one step, so a due moment is used once. One already past still returns
  // true, but time never goes back.
  const std::int64_t due = state_.due_ns.exchange(-1);
  if (due < 0) return false;
  if (due > state_.sim_ns.load()) state_.sim_ns.store(due);
  return true;
}

void Clock::Drive(std::uint32_t start_tick, std::uint32_t rate) { SetOrigin(state_, start_tick, MonotonicNanos(), rate); }

}  // namespace machine
