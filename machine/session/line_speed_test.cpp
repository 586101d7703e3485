// The line's clock: every byte's time from the start of the TYPE, exact
// over a whole picture at every speed, and the setting read strictly.
#include "machine/session/line_speed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace machine {
namespace {

TEST(LineSpeed, BytesArriveAtTheirTimesWithoutDrift) {
  struct Case {
    int baud;
    std::int64_t byte;
    std::int64_t nanos;  // when that byte is complete
  } const cases[] = {
      {2400, 1, 4166666},                  // 240 characters a second
      {2400, 240, 1000000000},             // one second
      {2400, 24000, 100000000000},         // a 24,000-byte picture: 100 s exactly
      {300, 1, 33333333},                  // 30 a second
      {300, 29, 966666666},                // 29/30 s, rounded down
      {300, 30, 1000000000},
      {9600, 24000, 25000000000},
      {115200, 1, 86805},                  // 11,520 a second
      {115200, 11520, 1000000000},
      {115200, 24001, 2083420138},         // 24001/11520 s, rounded down
      {57600, 5760000000, 1000000000000000},  // 11.6 days of bytes, still exact
  };
  for (const Case& c : cases) {
    const LineSpeed line(c.baud);
    EXPECT_EQ(line.NanosUntilByte(c.byte), c.nanos) << c.baud << " baud, byte " << c.byte;
    // The count of complete bytes steps up exactly at those times.
    EXPECT_EQ(line.BytesBy(c.nanos), c.byte) << c.baud << " baud, at " << c.nanos;
    EXPECT_EQ(line.BytesBy(c.nanos - 1), c.byte - 1) << c.baud << " baud, just before " << c.nanos;
  }
  // Over every byte of a picture at every speed, the two agree.
  for (int baud : {300, 1200, 2400, 9600, 14400, 19200, 28800, 33600, 38400, 57600, 115200}) {
    const LineSpeed line(baud);
    std::int64_t before = 0;
    for (std::int64_t k = 1; k <= 30000; ++k) {
      const std::int64_t at = line.NanosUntilByte(k);
      ASSERT_GT(at, before) << baud << " baud, byte " << k;
      ASSERT_EQ(line.BytesBy(at), k) << baud << " baud, byte " << k;
      ASSERT_EQ(line.BytesBy(at - 1), k - 1) << baud << " baud, byte " << k;
      before = at;
    }
    // The mean rate: k bytes take k * 10 / N seconds within a nanosecond.
    EXPECT_NEAR(static_cast<double>(line.NanosUntilByte(30000)), 30000.0 * 10 / baud * 1e9, 1.0) << baud;
  }
  const LineSpeed instant;
  EXPECT_TRUE(instant.instant());
  EXPECT_EQ(instant.NanosUntilByte(24000), 0);
  EXPECT_GE(instant.BytesBy(0), std::int64_t{1} << 62);
  EXPECT_EQ(LineSpeed(2400).BytesBy(0), 0);
}

TEST(LineSpeed, TheSettingIsASpeedInRangeOrZeroOrAbsent) {
  struct Case {
    const char* value;  // nullptr: not set
    int baud;           // -1: refused
  } const cases[] = {
      {nullptr, 0}, {"0", 0},           {"300", 300},   {"2400", 2400}, {"115200", 115200}, {"0009600", 9600},
      {"", -1},     {"299", -1},        {"115201", -1}, {"1", -1},      {"-2400", -1},      {"+2400", -1},
      {" 2400", -1}, {"2400 ", -1},     {"2400bps", -1}, {"2.4k", -1},  {"0x960", -1},      {"99999999999999999999", -1},
      {"00", 0},    {"2400\n", -1},
  };
  for (const Case& c : cases) {
    const std::string shown = c.value == nullptr ? "(unset)" : std::string("\"") + c.value + "\"";
    LineSpeed speed(1200);
    std::string error;
    const bool ok = ParseLineSpeed(kLineSpeedVariable, c.value, speed, error);
    if (c.baud < 0) {
      EXPECT_FALSE(ok) << shown;
      EXPECT_EQ(error.rfind("ZAN_BAUD ", 0), 0u) << shown << ": " << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << shown << ": " << error;
      EXPECT_EQ(speed.baud(), 1200) << shown << ": left as it was";
    } else {
      EXPECT_TRUE(ok) << shown << ": " << error;
      EXPECT_EQ(speed.baud(), c.baud) << shown;
    }
  }
  LineSpeed speed;
  std::string error;
  EXPECT_FALSE(ParseLineSpeed("--baud", "fast", speed, error));
  EXPECT_EQ(error.rfind("--baud ", 0), 0u) << error;
}

}  // namespace
}  // namespace machine
