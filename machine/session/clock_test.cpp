#include "machine/session/clock.h"

#include <gtest/gtest.h>

#include <memory>

namespace machine {
namespace {

struct ClockFixture : ::testing::Test {
  std::unique_ptr<ClockState> state = std::make_unique<ClockState>();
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

// A wall clock the test sets: microseconds since local midnight.
std::int64_t fake_wall_us = 0;
std::int64_t FakeWall() { return fake_wall_us; }

TEST(ClockTest, AWallClockStepNeitherShortensNorStretchesAWait) {
  auto state = std::make_unique<ClockState>();
  Clock clock(*state, FakeWall);
  // 01:59:59.5, then the spring change moves the wall clock an hour on,
  // then an NTP step puts it back ten minutes.
  fake_wall_us = (1 * 3600 + 59 * 60 + 59) * 1'000'000LL + 500'000;
  std::uint32_t start = clock.Ticks();
  EXPECT_EQ(start, static_cast<std::uint32_t>(fake_wall_us * 1193180 / 65536000000LL));
  for (std::int64_t step : {3600'000'000LL, -600'000'000LL}) {
    fake_wall_us += step;
    std::uint32_t now = clock.Ticks();
    EXPECT_GE(now, start);
    EXPECT_LE(now - start, 2u) << "the counter followed the wall clock";
    EXPECT_LE(clock.NanosUntilNextTick(), 55'000'000);
  }
}

TEST(ClockTest, TheTickUnderWayKeepsItsPlace) {
  auto state = std::make_unique<ClockState>();
  Clock clock(*state, FakeWall);
  // 54.9 ms a tick: 50 ms into tick 1000 of the day, the next is under 5 ms away.
  fake_wall_us = 1000LL * 65536000000LL / 1193180 + 50'000;
  EXPECT_EQ(clock.Ticks(), 1000u);
  EXPECT_LT(clock.NanosUntilNextTick(), 5'000'000);
}

TEST(ClockTest, ItStillWrapsAtMidnight) {
  auto state = std::make_unique<ClockState>();
  Clock clock(*state, FakeWall);
  fake_wall_us = 86'400'000'000LL - 100'000;  // 23:59:59.9
  EXPECT_EQ(clock.Ticks(), kTicksPerDay - 2);
  // About 0.13 s of real time: the last tick of the day, then 0.
  std::int64_t start = MonotonicNanos();
  std::uint32_t t = clock.Ticks();
  bool saw_last = false;
  while (t != 0 && MonotonicNanos() - start < 1'000'000'000) {
    saw_last = saw_last || t == kTicksPerDay - 1;
    t = clock.Ticks();
  }
  EXPECT_TRUE(saw_last);
  EXPECT_EQ(t, 0u);
}

}  // namespace
}  // namespace machine
