// Colours no VGA text mode holds are told, never drawn wrong without a
// word: zanrun says so once on standard error for a picture with 24-bit
// colour sequences or a TundraDraw file, and nothing for one without.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "testing/session_support.h"

namespace {

using zantest::RunCommand;

TEST(DeepColours, APictureOfColoursNoTextModeHoldsIsTold) {
  struct Case {
    const char* name;
    std::string bytes;
    bool told;
  };
  const Case cases[] = {
      {"38;2 foreground", "\x1b[38;2;255;128;0mHello\x1b[0m\r\n", true},
      {"48;2 background", "\x1b[1;48;2;0;0;90mHello\r\n", true},
      {"PabloDraw's t", "\x1b[1;255;128;0tHello\r\n", true},
      {"a TundraDraw file", std::string("\x18TUNDRA24") + "\x02\x00\x00\x00\x41", true},
      {"16 colours", "\x1b[1;31;44mHello\x1b[0m\r\n", false},
      {"256 colours", "\x1b[38;5;202mHello\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zantest::TempDir dir;
    dir.Write("pic.ans", c.bytes);
    const auto r = RunCommand({"zanrun", "--text", "--", zantest::Program("zancom"), "/C", "TYPE", "PIC.ANS"},
                              {.directory = dir.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    if (c.told) {
      EXPECT_EQ(r.err, "zanrun: the picture has 24-bit colours a VGA text mode cannot show: drawn in its 16\n");
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

// The note is of the picture typed last: a plain one after it takes it back.
TEST(DeepColours, EachTypeStartsTheNoteAnew) {
  zantest::TempDir dir;
  dir.Write("DEEP.ANS", "\x1b[38;2;1;2;3mA\r\n");
  dir.Write("PLAIN.ANS", "B\r\n");
  dir.Write("BOTH.BAT", "@TYPE DEEP.ANS\r\n@TYPE PLAIN.ANS\r\n");
  const auto r = RunCommand({"zanrun", "--text", "--", zantest::Program("zancom"), "/C", "BOTH.BAT"},
                            {.directory = dir.path()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("B"), std::string::npos) << r.out;
}

}  // namespace
