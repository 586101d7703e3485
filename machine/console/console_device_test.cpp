// The DOS console output layer: TAB by the column counter and the counter's
// own rules (docs/ansi-driver.md, "Output path, before the driver"). Each
// row starts on a fresh segment and gives the text of rows 0 and 1 (trailing
// blanks dropped), the cursor and the counter; it is checked written at once,
// one byte per write, and on the reference model.
#include "machine/console/console_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/ansi_driver_reference.h"
#include "machine/session/console_segment.h"

namespace machine {
namespace {

// These tests drive ConsoleDevice::Write and then read the outcome straight from the SegmentData
// the device was built on: video cells, cursor and column counter. The table of cases feeds the
// first test, with RowText turning video cells into strings that can be compared. The later tests
// keep one segment across several writes or devices, since the segment is what carries the counter
// from one to the next.
struct Case {
  const char* name;
  std::string input;
  std::string row0;
  std::string row1;
  int row;
  int column;
  int counter;
};

// Each cell takes two bytes with the character first, hence the stride of 2. On an all-blank row
// find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string is erased and the
// result is empty.
std::string RowText(const std::uint8_t* video, int row) {
  std::string s;
  for (int c = 0; c < kColumns; ++c) s += static_cast<char>(video[2 * (row * kColumns + c)]);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Counter and cursor column are separate expectations because they drift apart. With ESC [1C
// before the TAB, the three bytes after ESC count while the cursor moves one column; the TAB is
// then 8 - 3 = 5 blanks, so X lands in column 6 and the counter ends at 9.
TEST(ConsoleDevice, TabGoesByTheColumnCounter) {
  const std::string csi = "\x1b[";
  const Case kCases[] = {
      // name                           input               row 0                row 1        row col counter
      {"TAB at 0: 8 blanks",            "\tX",              "        X",         "",          0, 9, 9},
      {"TAB to the next multiple of 8", "abc\tX",           "abc     X",         "",          0, 9, 9},
      {"TAB at 8: 8 blanks",            "abcdefgh\tX",      "abcdefgh        X", "",          0, 17, 17},
      {"CR sets the counter to 0",      "abcde\rc\tX",      "c       X",         "",          0, 9, 9},
      {"BS takes one off",              "abc\b\tX",         "ab      X",         "",          0, 9, 9},
      {"BS not below 0",                "\b\b\tX",          "        X",         "",          0, 9, 9},
      {"escape bytes are counted",      csi + "1C\tX",      "      X",           "",          0, 7, 9},
      {"ESC itself is not",             "\x1b\x1b" "a\tX",  "a       X",         "",          0, 9, 9},
      {"7Fh is not counted",            "\x7f\tX",          "\x7f        X",     "",          0, 10, 9},
      {"control glyphs are not counted", "\x01\x02\tX",     "\x01\x02        X", "",          0, 11, 9},
      {"LF leaves the counter",         "abc\n\tX",         "abc",               "        X",  1, 9, 9},
      {"a TAB inside a sequence ends it", csi + "\tX",      "       X",          "",          0, 8, 9},
      {"a TAB inside a string is blanks", csi + "\"\t\"mX", "X",                 "",          0, 1, 11},
      {"CR inside a sequence resets it", csi + "5\r\tX",    "        X",         "",          0, 9, 9},
      {"the counter runs past column 80", std::string(85, '-') + "\tX",
       std::string(80, '-'),                                "-----   X",                     1, 9, 89},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The segment is made anew for each pass, or the second would start from the first one's
    // counter and cursor.
    for (int split = 0; split < 2; ++split) {
      auto s = std::make_unique<SegmentData>();
      InitializeSegment(*s);
      ConsoleDevice device(*s);
      if (split == 0) {
        device.Write(c.input);
      } else {
        // Sequences are cut at every byte here, so parser state and counter must both survive
        // between calls.
        for (char ch : c.input) device.Write(std::string(1, ch));
      }
      EXPECT_EQ(RowText(s->video, 0), c.row0);
      EXPECT_EQ(RowText(s->video, 1), c.row1);
      EXPECT_EQ(s->cursor_row, c.row);
      EXPECT_EQ(s->cursor_column, c.column);
      EXPECT_EQ(s->ansi.column_counter, c.counter);
    }
    reference::Console model;
    model.Write(c.input);
    EXPECT_EQ(RowText(model.video.data(), 0), c.row0) << "reference model";
    EXPECT_EQ(model.column, c.column) << "reference model";
    EXPECT_EQ(static_cast<int>(model.column_counter), c.counter) << "reference model";
  }
}

TEST(ConsoleDevice, TheCounterIsResidentAndKeptModulo65536) {
  auto s = std::make_unique<SegmentData>();
  InitializeSegment(*s);
  {
    // This scope ends the first device before the second exists, leaving the counter of 3 only in
    // the segment. The TAB is then 5 blanks and X lands in column 8.
    ConsoleDevice first(*s);
    first.Write("abc");
  }
  ConsoleDevice second(*s);
  second.Write("\tX");
  EXPECT_EQ(s->video[2 * 8], 'X') << "the second program's TAB counts the first one's bytes";
  s->ansi.column_counter = 65535;
  second.Write("a");
  EXPECT_EQ(s->ansi.column_counter, 0);
  // CR brings the cursor back to column 0, so that Y is found at column 3. It also zeroes the
  // counter, so the next value has to be set after it.
  second.Write("\r");
  s->ansi.column_counter = 65533;  // 65533 mod 8 = 5: a TAB is 3 blanks
  second.Write("\tY");
  EXPECT_EQ(s->video[2 * 3], 'Y');
}

TEST(ConsoleDevice, TextWritesAreBytes) {
  auto s = std::make_unique<SegmentData>();
  InitializeSegment(*s);
  ConsoleDevice device(*s);
  device.Write(std::string_view("File not found\r\n"));
  EXPECT_EQ(RowText(s->video, 0), "File not found");
  EXPECT_EQ(s->cursor_row, 1);
  EXPECT_EQ(s->cursor_column, 0);
}

}  // namespace
}  // namespace machine
