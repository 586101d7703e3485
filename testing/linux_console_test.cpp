// The model of the Linux console keeps the console's rules, the intensity
// ones above all: the tests of what the suite sends it rest on them.
#include "testing/linux_console.h"

#include <gtest/gtest.h>

namespace zantest {
namespace {

TEST(LinuxConsoleModel, IntensityAsTheKernelSetsIt) {
  struct Case {
    const char* bytes;  // then the glyph X, whose cell is looked at
    int foreground;
    int background;
    bool half;
  };
  const Case cases[] = {
      {"\x1b[35m", 5, 0, false},
      {"\x1b[95m", 13, 0, false},               // bright: the colour with intensity
      {"\x1b[91mA\x1b[35m", 13, 0, false},      // 30-37 leave the intensity on
      {"\x1b[91mA\x1b[22;35m", 5, 0, false},    // 22 clears it
      {"\x1b[91mA\x1b[0;35m", 5, 0, false},     // so does 0
      {"\x1b[1;31m", 9, 0, false},              // 1 is the intensity too
      {"\x1b[2;31m", 1, 0, true},               // 2 halves it
      {"\x1b[44m\x1b[104m", 7, 4, false},        // bright backgrounds are the normal ones
      {"\x1b[93;41m\x1b[39;49m", 15, 0, false},  // default colours keep the intensity
  };
  for (const Case& c : cases) {
    LinuxConsole console(2, 10, false);
    console.Write(std::string(c.bytes) + "X");
    const int column = console.cursor_column() - 1;
    const LinuxConsole::Cell& cell = console.At(0, column);
    EXPECT_EQ(cell.glyph, U'X') << c.bytes;
    EXPECT_EQ(cell.foreground, c.foreground) << c.bytes;
    EXPECT_EQ(cell.background, c.background) << c.bytes;
    EXPECT_EQ(cell.half, c.half) << c.bytes;
  }
}

TEST(LinuxConsoleModel, CursorWrapScrollAndWhatItDoesNotKnow) {
  LinuxConsole console(3, 4, true);
  console.Write("ab\xe2\x96\x88" "cd\n");  // wraps after the 4th cell; LF is CR LF here
  EXPECT_EQ(console.At(0, 2).glyph, U'\u2588');
  EXPECT_EQ(console.At(1, 0).glyph, U'd');
  EXPECT_EQ(console.cursor_row(), 2);
  EXPECT_EQ(console.cursor_column(), 0);
  console.Write("\x1b[?7lwxyz!\n");  // no wrap: the last cell is written over; then a scroll
  EXPECT_EQ(console.scrolls(), 1);
  EXPECT_EQ(console.At(0, 0).glyph, U'd');
  EXPECT_EQ(console.At(1, 3).glyph, U'!');
  console.Write("\x1b[2;3H\x1b[AQ\x1b[1GR\x1b[9CS\b\bT");
  EXPECT_EQ(console.At(0, 2).glyph, U'Q');
  EXPECT_EQ(console.At(0, 0).glyph, U'R');
  EXPECT_EQ(console.At(0, 3).glyph, U'S');  // C stops at the edge, and no wrap after it
  EXPECT_EQ(console.At(0, 1).glyph, U'T');
  console.Write("\x1b[41m\x1b[2J");
  EXPECT_EQ(console.At(1, 1).glyph, U' ');
  EXPECT_EQ(console.At(1, 1).background, 1);  // erased in the pen's background
  EXPECT_TRUE(console.unknown().empty());
  console.Write("\x1b[38;2;1;2;3m\x1b[?1049h\x1b[5t");
  ASSERT_FALSE(console.unknown().empty());
  EXPECT_EQ(console.unknown().front(), "SGR 38");
  EXPECT_EQ(console.unknown().back(), "CSI 5t");
}

}  // namespace
}  // namespace zantest
