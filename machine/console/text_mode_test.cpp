// A text mode of another width than 80: the driver wraps, moves, erases
// and scrolls at the mode's edge, the history keeps each row whole at its
// width, and a screen image is the mode's leftmost 80 columns.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/console/ansi_driver.h"
#include "machine/session/console_segment.h"
#include "machine/session/history.h"

namespace machine {
namespace {

std::unique_ptr<SegmentData> SegmentOfWidth(int columns) {
  auto s = std::make_unique<SegmentData>();
  InitializeSegment(*s);
  SetTextMode(*s, columns);
  return s;
}

void Type(AnsiDriver& driver, const std::string& bytes) {
  driver.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::uint8_t CharAt(const SegmentData& s, int row, int column) { return s.video[2 * (row * s.columns + column)]; }

// The characters of row `row`, `count` of them from `column`.
std::string Cells(const SegmentData& s, int row, int column, int count) {
  std::string text;
  for (int c = column; c < column + count; ++c) text += static_cast<char>(CharAt(s, row, c));
  return text;
}

TEST(TextMode, TheDriverKeepsToTheModesEdge) {
  struct Case {
    const char* name;
    std::string (*input)(int width);
    int row;
    int column;  // where it goes in a mode wide enough
  };
  const Case cases[] = {
      {"five glyphs past the edge wrap once", [](int w) { return std::string(static_cast<std::size_t>(w) + 5, 'g'); }, 1, 5},
      {"with wrap off the last glyph stays in the last column",
       [](int w) { return "\x1b[?7l" + std::string(static_cast<std::size_t>(w) + 5, 'g'); }, 0, kMaxColumns},
      // Parameters are bytes: 255 is the farthest a sequence says.
      {"a place beyond the edge stops at it", [](int) { return std::string("\x1b[3;250H"); }, 2, 249},
      {"a move right stops at the edge", [](int) { return std::string("\x1b[255C"); }, 0, 255},
      {"a place within the mode", [](int) { return std::string("\x1b[25;40H"); }, 24, 39},
  };
  for (const int width : {40, 81, 160, 255, 320}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
      auto s = SegmentOfWidth(width);
      AnsiDriver driver(*s);
      Type(driver, c.input(width));
      EXPECT_EQ(s->cursor_row, c.row);
      EXPECT_EQ(s->cursor_column, std::min(c.column, width - 1));
    }
  }
}

TEST(TextMode, EraseAndScrollTakeTheWholeRow) {
  for (const int width : {40, 160, 320}) {
    SCOPED_TRACE(width);
    const auto w = static_cast<std::size_t>(width);
    auto s = SegmentOfWidth(width);
    AnsiDriver driver(*s);
    // Row 0 full of a, then erased from column 3 in red on blue.
    Type(driver, std::string(w, 'a') + "\x1b[1;4H\x1b[41;34m\x1b[K");
    EXPECT_EQ(Cells(*s, 0, 0, width), "aaa" + std::string(w - 3, ' '));
    EXPECT_EQ(s->video[2 * (width - 1) + 1], 0x41);
    EXPECT_EQ(s->video[2 * width + 1], 0x07) << "row 1 untouched";
    // 26 rows, each its own glyph across the whole width, the cursor
    // wrapping after the last: two scroll off, whole, into the history, and
    // the scrolled-in row is blank.
    Type(driver, "\x1b[0m\x1b[2J");
    for (char g = 'A'; g < 'A' + 26; ++g) Type(driver, std::string(w, g));
    EXPECT_EQ(s->cursor_row, 24);
    EXPECT_EQ(s->cursor_column, 0);
    const ScrollHistory& h = s->history;
    const std::uint64_t first = FirstKeptRow(h);
    ASSERT_LT(first, h.added);
    std::uint64_t last = first;
    int rows = 0;
    for (std::uint64_t n = first; n < h.added; n = NextHistoryRow(h, n), ++rows) last = n;
    EXPECT_EQ(rows, 2);  // A's and B's
    EXPECT_EQ(HistoryColumns(h, last), width);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(HistoryRow(h, last)), 2 * w).find_first_not_of("B\x07"),
              std::string::npos);
    EXPECT_EQ(Cells(*s, 0, 0, width), std::string(w, 'C'));
    EXPECT_EQ(Cells(*s, 23, 0, width), std::string(w, 'Z'));
    EXPECT_EQ(Cells(*s, 24, 0, width), std::string(w, ' '));
  }
}

// A remembered sequence is taken to the edge of the mode it meets, not of
// the mode it was first seen in.
TEST(TextMode, ASequenceSeenInOneModeServesAnother) {
  auto s = SegmentOfWidth(kColumns);
  AnsiDriver driver(*s);
  for (const int width : {80, 160, 80, 200}) {
    SetTextMode(*s, width);
    Type(driver, "\x1b[1;150Hx\x1b[1;1H\x1b[200C");
    EXPECT_EQ(CharAt(*s, 0, std::min(149, width - 1)), 'x') << width;
    EXPECT_EQ(s->cursor_column, width - 1) << width;
  }
}

// Rows of mixed widths in the ring: each whole where it lies, even one that
// starts at the ring's last slot; once its first slot is overwritten a wide
// row is gone, and the oldest row kept starts after it.
TEST(TextMode, TheHistoryKeepsRowsOfEveryWidthWhole) {
  auto s = std::make_unique<SegmentData>();
  InitializeSegment(*s);
  ScrollHistory& h = s->history;
  std::vector<std::uint8_t> row(2 * kMaxColumns);
  auto add = [&](int columns, std::uint8_t glyph) {
    for (int c = 0; c < columns; ++c) row[2 * c] = glyph, row[2 * c + 1] = static_cast<std::uint8_t>(c);
    AddHistoryRow(h, row.data(), columns);
  };
  for (int i = 0; i < kHistoryRows - 1; ++i) add(kColumns, 'n');
  ASSERT_EQ(h.added, static_cast<std::uint64_t>(kHistoryRows - 1));
  add(kMaxColumns, 'W');  // slots 9999-10002: past the ring's end
  const std::uint64_t wide = kHistoryRows - 1;
  EXPECT_EQ(h.added, wide + HistorySlots(kMaxColumns));
  EXPECT_EQ(HistoryColumns(h, wide), kMaxColumns);
  const std::uint8_t* cells = HistoryRow(h, wide);
  for (int c = 0; c < kMaxColumns; ++c) {
    ASSERT_EQ(cells[2 * c], 'W') << c;
    ASSERT_EQ(cells[2 * c + 1], static_cast<std::uint8_t>(c)) << c;
  }
  EXPECT_EQ(NextHistoryRow(h, wide), h.added);
  // The wide row took the slots of the first three rows.
  EXPECT_EQ(FirstKeptRow(h), 3u);
  add(40, 'q');
  EXPECT_EQ(HistoryColumns(h, wide + 4), 40);
  EXPECT_EQ(HistoryRow(h, wide + 4)[2 * 39], 'q');
  // Rows of 160 over the wide one: once its first slot goes, so does it.
  for (int i = 0; i < kHistoryRows / 2; ++i) add(160, 'm');
  EXPECT_GT(FirstKeptRow(h), wide + 4);
  EXPECT_EQ(HistoryColumns(h, FirstKeptRow(h)), 160);
}

TEST(TextMode, AScreenImageIsTheLeftmostEightyColumns) {
  for (const int width : {40, 80, 160}) {
    SCOPED_TRACE(width);
    auto s = SegmentOfWidth(width);
    for (int i = 0; i < kRows * width; ++i) {
      s->video[2 * i] = static_cast<std::uint8_t>('0' + i % width % 64);
      s->video[2 * i + 1] = static_cast<std::uint8_t>(i / width);
    }
    std::vector<std::uint8_t> image(kVideoBytes);
    CopyScreenImage(*s, image.data());
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        const std::uint8_t* cell = &image[2 * (r * kColumns + c)];
        if (c < width) {
          ASSERT_EQ(cell[0], '0' + c % 64) << r << "," << c;
          ASSERT_EQ(cell[1], r) << r << "," << c;
        } else {
          ASSERT_EQ(cell[0], ' ') << r << "," << c;
          ASSERT_EQ(cell[1], 0x07) << r << "," << c;
        }
      }
    }
  }
}

}  // namespace
}  // namespace machine
