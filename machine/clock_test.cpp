/*
 * Checks the clock against the host's real time, so the assertions use ranges that leave room for
 * time passing between calls. Each test gets a fresh ClockState from the fixture.
 */
#include "machine/clock.h"

#include <gtest/gtest.h>

#include <memory>

namespace machine {
namespace {

struct ClockFixture : ::testing::Test {
  std::unique_ptr<ClockState> state = std::make_unique<ClockState>();
  // Holds a reference into state, which must therefore stay declared first: it is built before
  // clock and destroyed after it.
  Clock clock{*state};
};

TEST_F(ClockFixture, RealTimeIsWithinTheDay) {
  std::uint32_t t = clock.Ticks();
  EXPECT_LT(t, kTicksPerDay);
  std::int64_t wait = clock.NanosUntilNextTick();
  EXPECT_GE(wait, 1);
  EXPECT_LE(wait, 55'000'000);  // a tick is 54.9 ms
}

TEST_F(ClockFixture, DrivenClockRunsFastAndWrapsAtMidnight) {
  clock.Drive(kTicksPerDay - 5, 1'000'000);
  std::uint32_t first = clock.Ticks();
  // Five ticks last about 0.27 us at this rate, so the first reading may already lie past
  // midnight.
  EXPECT_TRUE(first >= kTicksPerDay - 5 || first < 100000);
  // At a million times real time a day passes in under 0.1 s.
  std::int64_t start = MonotonicNanos();
  bool wrapped = false;
  std::uint32_t last = first;
  while (MonotonicNanos() - start < 200'000'000) {
    std::uint32_t now = clock.Ticks();
    ASSERT_LT(now, kTicksPerDay);
    if (now < last) wrapped = true;
    last = now;
    if (wrapped) break;
  }
  EXPECT_TRUE(wrapped);
}

TEST_F(ClockFixture, DrivenClockStartsWhereItIsSet) {
  clock.Drive(1000, 1);
  std::uint32_t t = clock.Ticks();
  EXPECT_GE(t, 1000u);
  EXPECT_LE(t, 1001u);
  EXPECT_LE(clock.NanosUntilNextTick(), 55'000'000);
}

}  // namespace
}  // namespace machine
