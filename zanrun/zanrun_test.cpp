// The session runner from the outside, as scripts and tests use it.
#include <gtest/gtest.h>

#include <string>

#include "testing/session_support.h"

namespace {

using zantest::RunCommand;

std::string Zanrun() { return zantest::Program("zanrun"); }

TEST(ZanrunTest, TypesKeysWhenTheProgramWaitsAndPrintsTheScreen) {
  auto r = RunCommand({Zanrun(), "--keys", "ab{F1}{ALT-S}{{{ESC}", "--text", "--", zantest::Program("zant_keys")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // WaitKey upper-cases: a gives 65.
  EXPECT_NE(r.out.find("    65 chr\n    66 chr\n    59 ext\n    31 ext\n   123 chr\n    27 chr\nbye"), std::string::npos) << r.out;
  // CP437 frame glyphs come out as UTF-8.
  EXPECT_EQ(r.out.rfind("╔══", 0), 0u) << r.out;
}

TEST(ZanrunTest, StopsWhenEveryKeyIsTypedAndTheProgramWaits) {
  zantest::TempDir dir;
  auto r = RunCommand({Zanrun(), "--keys", "x", "--screen", dir / "s.dmp", "--", zantest::Program("zant_keys")});
  std::string image = dir.Read("s.dmp");
  ASSERT_EQ(image.size(), 4002u);
  EXPECT_EQ(image[2 * (3 * 80 + 4)], '8');  // "    88 chr" on row 3
  EXPECT_EQ(image[4000], 3);                // the cursor after " chr"
  EXPECT_EQ(image[4001], 10);
  EXPECT_NE(r.exit_code, 124);
}

TEST(ZanrunTest, ScreenInAndOutRoundTripThroughATrivialProgram) {
  zantest::TempDir dir;
  std::string image = zantest::FilledScreen(0xB1, 0x1E);
  image += std::string("\x05\x09", 2);
  dir.Write("in.dmp", image);
  auto r = RunCommand({Zanrun(), "--screen-in", dir / "in.dmp", "--screen", dir / "out.dmp", "--", "true"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.Read("out.dmp"), image);
}

TEST(ZanrunTest, ExitStatusesAndErrors) {
  zantest::TempDir dir;
  dir.Write("short.dmp", "abc");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  };
  const Case cases[] = {
      {"program's own code", {"--", "false"}, 1, ""},
      {"missing program", {"--", "no-such-program-zan"}, 125, "no-such-program-zan"},
      {"bad key name", {"--keys", "{NOPE}", "--", "true"}, 125, "unknown key {NOPE}"},
      {"unclosed key", {"--keys", "{ESC", "--", "true"}, 125, "unclosed"},
      {"bad screen", {"--screen-in", dir / "short.dmp", "--", "true"}, 125, "4000 bytes"},
      {"no program", {"--text"}, 125, "usage"},
      {"bad rate", {"--clock-rate", "0", "--", "true"}, 125, "--clock-rate"},
      {"time-out", {"--timeout", "0.3", "--", "sleep", "5"}, 124, "longer than"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{Zanrun()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = RunCommand(argv);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
  }
}

TEST(ZanrunTest, ClockRateRunsTheClockFaster) {
  // 1820 ticks are 100 s of real time; at 1000 times they pass in 0.1 s.
  auto r = RunCommand({Zanrun(), "--clock-rate", "1000", "--timeout", "10", "--text", "--", zantest::Program("zant_ticks"), "1820"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("ticks 18", 0), 0u) << r.out;
}

TEST(ZanrunTest, AProgramWatchingTheClockRunsOnAfterTheLastKey) {
  // Every key is typed, yet the program also waits for the clock: it is
  // not stopped, and ends by itself.
  auto r = RunCommand({Zanrun(), "--clock-rate", "100", "--text", "--", zantest::Program("zant_ticks"), "100"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("ticks ", 0), 0u) << r.out;
}

TEST(ZanrunTest, AKeyEndsAClockWait) {
  auto r = RunCommand({Zanrun(), "--keys", "q", "--text", "--", zantest::Program("zant_ticks"), "30000"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("key ", 0), 0u) << r.out;
}

}  // namespace
