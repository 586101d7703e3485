// What "drawn" means for a picture's size: a table of small pictures typed
// as TYPE types them, each with the rows it is drawn in.
#include "machine/console/typed_size.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "machine/console/console_device.h"
#include "testing/folders.h"

namespace machine {
namespace {

std::string Rows(const std::string& row, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += row;
  return out;
}

TEST(TypedSize, APictureEndsAtItsLastDrawnRow) {
  struct Case {
    const char* what;
    std::string bytes;
    std::uint64_t rows;
  };
  const Case cases[] = {
      {"four rows, no CR LF after the last", "one\r\ntwo\r\nthree\r\nfour", 4},
      {"four rows and the cursor's row after the last CR LF", "one\r\ntwo\r\nthree\r\nfour\r\n", 4},
      {"line ends alone draw nothing", "a\r\n\r\n\r\n", 1},
      {"blanks written are glyphs", "a\r\n   ", 2},
      {"an erase in black draws nothing", "a\r\nb\r\n\x1b[2J", 2},
      {"a row erased in black", "a\r\n\x1b[K", 1},
      {"a row erased in blue is drawn", "a\r\n\x1b[44m\x1b[K", 2},
      {"a screen erased in blue is drawn whole", "\x1b[44m\x1b[2Ja", 25},
      {"a bright background (bit 7) erased", "a\r\n\x1b[5m\x1b[K", 2},
      {"a colour set on blanks draws nothing", "a\r\n\x1b[44m\r\n\x1b[10B", 1},
      {"a row drawn below where the cursor ends", "\x1b[10;1Ha\x1b[H", 10},
      {"80 glyphs wrap the cursor to a row of its own", std::string(80, 'x'), 1},
      {"81 glyphs draw the next row", std::string(81, 'x'), 2},
      {"wrap off keeps 100 glyphs on one row", "\x1b[?7l" + std::string(100, 'x'), 1},
      {"the scroll's fill in colour after the last row", Rows("r\r\n", 29) + "\x1b[42mlast\r\n", 30},
      {"a scroll's fill between drawn rows is kept", "\x1b[42m" + Rows("x\r\n", 25) + "\r\ny", 27},
      {"a picture far taller than the history", Rows("r\r\n", 12000) + "end", 12001},
      {"nothing at all is one blank row", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto segment = std::make_unique<SegmentData>();
    InitializeSegment(*segment);
    ConsoleDevice console(*segment);
    console.Write(c.bytes);
    EXPECT_EQ(SizeDrawn(segment->history, kColumns).rows, c.rows);
    EXPECT_EQ(SizeDrawn(segment->history, 132).columns, 132);  // the mode's width, whatever it is
  }
}

TEST(TypedSize, AScrollsFillStaysAsDosDrewIt) {
  auto segment = std::make_unique<SegmentData>();
  InitializeSegment(*segment);
  ConsoleDevice console(*segment);
  console.Write("\x1b[42m" + Rows("x\r\n", 25) + "\r\ny");
  // Row 25 scrolled in green and nothing wrote it; it lies above the last
  // drawn row, on the screen's row 23 once two rows have scrolled off.
  ASSERT_EQ(segment->history.added, 2u);
  ASSERT_EQ(SizeDrawn(segment->history, kColumns).rows, 27u);
  const std::uint8_t* fill = segment->video + 23 * 2 * kColumns;
  EXPECT_EQ(fill[0], ' ');
  EXPECT_EQ(fill[1], 0x27);
  EXPECT_EQ(fill[2 * 79 + 1], 0x27);
}

TEST(TypedSize, AFileIsTypedUpToTheBytesAsked) {
  zantest::TempDir dir;
  // Rows past the bytes asked (a record's, say) are not the picture's.
  dir.Write("p.ans", "a\r\nb\r\nc\x1a" + Rows("SAUCE and more\r\n", 5));
  DrawnSize size;
  int error = 0;
  ASSERT_TRUE(SizeAsTyped(dir / "p.ans", 7, kColumns, size, error));
  EXPECT_EQ(size.columns, kColumns);
  EXPECT_EQ(size.rows, 3u);
  ASSERT_TRUE(SizeAsTyped(dir / "p.ans", 1000, kColumns, size, error));  // the file's end first
  EXPECT_EQ(size.rows, 7u);
  EXPECT_FALSE(SizeAsTyped(dir / "missing.ans", 7, kColumns, size, error));
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace machine
