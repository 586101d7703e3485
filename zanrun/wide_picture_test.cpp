// A picture wider than 80 columns drawn at its own width: whole rows in the
// text, the PNG and the lines of TYPE into a pipe, when its record is
// followed or a width is asked; the cells as Debian's ansilove draws them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "testing/cell_pictures.h"
#include "testing/png_pixels.h"
#include "testing/sauce_records.h"
#include "testing/session_support.h"

namespace {

using zantest::RunCommand;

constexpr int kRows = 30;
constexpr int kWidth = 160;

// The picture's glyphs as rows of `width`: how a mode that wide wraps it.
std::vector<std::string> RowsAt(int width) {
  std::string glyphs;
  for (int r = 0; r < kRows; ++r) glyphs += zantest::CellRow(r, kWidth);
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < glyphs.size(); at += static_cast<std::size_t>(width)) {
    rows.push_back(glyphs.substr(at, static_cast<std::size_t>(width)));
  }
  return rows;
}

// Its lines with their colours taken out.
std::vector<std::string> PlainLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b') {
      while (i < text.size() && text[i] != 'm') ++i;
    } else if (text[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += text[i];
    }
  }
  return lines;
}

class WidePicture : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string body = zantest::CellPicture(kRows, kWidth);
    zantest::SauceFields f;
    f.title = "Wide";
    f.tinfo = {kWidth, kRows, 0, 0};
    f.file_size = static_cast<std::uint32_t>(body.size());
    dir_.Write("wide.ans", body + "\x1a" + zantest::SauceRecord(f));
    dir_.Write("bare.ans", body);
  }
  // ZAN_SAUCE and ZAN_COLUMNS as the case says, and no other.
  static std::vector<std::string> Settings(const char* sauce, const char* columns) {
    return {std::string("ZAN_SAUCE=") + sauce, std::string("ZAN_COLUMNS=") + columns};
  }
  zantest::TempDir dir_;
};

struct Case {
  const char* name;
  std::vector<std::string> options;  // zanrun's
  const char* sauce;                 // ZAN_SAUCE
  const char* columns;               // ZAN_COLUMNS
  const char* file;
  int width;
};

const Case kCases[] = {
    {"record followed by --sauce", {"--sauce"}, "", "", "wide.ans", 160},
    {"record followed by ZAN_SAUCE", {}, "1", "", "wide.ans", 160},
    {"no record, --columns", {"--columns", "160"}, "", "", "bare.ans", 160},
    {"no record, ZAN_COLUMNS", {}, "", "160", "bare.ans", 160},
    {"the setting wins over the record", {"--sauce", "--columns", "100"}, "", "", "wide.ans", 100},
    {"the record not followed: DOS's TYPE", {}, "", "", "wide.ans", 80},
    {"no record, no width: DOS's TYPE", {}, "1", "", "bare.ans", 80},
};

// --all --text and --all --png: every row whole at the mode's width, the
// PNG 8 (or 9) pixels a column.
TEST_F(WidePicture, ZanrunDrawsEveryRowWholeAtTheModesWidth) {
  if (access("/usr/share/consolefonts/default8x16.psf.gz", R_OK) != 0) {
    GTEST_SKIP() << "the console font is missing (Debian's console-data package installs it)";
  }
  for (const Case& c : kCases) {
    for (const char* cell : {"8", "9"}) {
      SCOPED_TRACE(std::string(c.name) + ", cells of " + cell);
      std::vector<std::string> argv{"zanrun", "--all", "--text", "--png", dir_ / "out.png", "--cell-width", cell};
      argv.insert(argv.end(), c.options.begin(), c.options.end());
      argv.insert(argv.end(), {"--", zantest::Program("zancom"), "/C", "TYPE", c.file});
      const auto r = RunCommand(argv, {.directory = dir_.path(), .env = Settings(c.sauce, c.columns)});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      const std::vector<std::string> want = RowsAt(c.width);
      const std::vector<std::string> lines = PlainLines(r.out);
      ASSERT_GE(lines.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(lines[i], want[i]) << "row " << i;
      const zantest::PngImage png = zantest::ReadPng(dir_ / "out.png");
      EXPECT_EQ(png.width, static_cast<unsigned>(c.width * (cell[0] - '0')));
    }
  }
}

TEST_F(WidePicture, TypeIntoAPipeGivesLinesOfThePicturesWidth) {
  for (const Case& c : kCases) {
    if (!c.options.empty()) continue;  // zanrun's own
    SCOPED_TRACE(c.name);
    const auto r = RunCommand({zantest::Program("zancom"), "/C", "TYPE", c.file},
                              {.directory = dir_.path(), .env = Settings(c.sauce, c.columns)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> want = RowsAt(c.width);
    const std::vector<std::string> lines = PlainLines(r.out);
    ASSERT_GE(lines.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(lines[i], want[i]) << "line " << i;
  }
}

// A screen image of a wider mode holds its cells, the cursor and its width
// (50 bytes a column and 5), and comes back through --screen-in; the
// 80-column mode's stays 4,002 bytes.
TEST_F(WidePicture, AScreenImageOfAWideModeHoldsItsCellsAndSaysItsWidth) {
  auto r = RunCommand({"zanrun", "--sauce", "--screen", dir_ / "wide.dmp", "--", zantest::Program("zancom"), "/C", "TYPE",
                       "wide.ans"},
                      {.directory = dir_.path(), .env = Settings("", "")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string image = dir_.Read("wide.dmp");
  ASSERT_EQ(image.size(), 50u * kWidth + 5);
  // 30 rows of 160 typed: rows 6-29 are on the screen's rows 0-23.
  for (int c = 0; c < kWidth; ++c) {
    ASSERT_EQ(image[2 * c], zantest::CellGlyph(6, c)) << c;
    ASSERT_EQ(static_cast<std::uint8_t>(image[2 * c + 1]), zantest::CellAttribute(6, c)) << c;
  }
  const std::string tail = image.substr(50 * kWidth);
  EXPECT_EQ(tail, std::string("\x18\x00\x00\xa0\x00", 5));  // row 24, column 0, 160 columns
  r = RunCommand({"zanrun", "--screen-in", dir_ / "wide.dmp", "--screen", dir_ / "again.dmp", "--", "true"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir_.Read("again.dmp"), image);
  r = RunCommand({"zanrun", "--screen", dir_ / "narrow.dmp", "--", zantest::Program("zancom"), "/C", "TYPE", "wide.ans"},
                 {.directory = dir_.path(), .env = Settings("", "")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir_.Read("narrow.dmp").size(), 4002u);
}

// Debian's ansilove with the record followed (-S) draws the picture 1,280
// pixels wide; its font is not ours, so each cell is compared by the
// colours it shows.
TEST_F(WidePicture, EachCellShowsTheColoursAnsiloveGivesIt) {
  if (access("/usr/share/consolefonts/default8x16.psf.gz", R_OK) != 0 || access("/usr/bin/ansilove", X_OK) != 0) {
    GTEST_SKIP() << "the console font or Debian's ansilove is missing";
  }
  auto anchor = RunCommand({"ansilove", "-S", "-o", dir_ / "anchor.png", dir_ / "wide.ans"});
  ASSERT_EQ(anchor.exit_code, 0) << anchor.err;
  auto ours = RunCommand({"zanrun", "--sauce", "--all", "--png", dir_ / "ours.png", "--", zantest::Program("zancom"),
                          "/C", "TYPE", "wide.ans"},
                         {.directory = dir_.path(), .env = Settings("", "")});
  ASSERT_EQ(ours.exit_code, 0) << ours.err;
  const zantest::PngImage a = zantest::ReadPng(dir_ / "anchor.png");
  const zantest::PngImage z = zantest::ReadPng(dir_ / "ours.png");
  ASSERT_EQ(a.width, 1280u);
  ASSERT_EQ(z.width, 1280u);
  ASSERT_GE(a.height, kRows * 16u);
  ASSERT_GE(z.height, kRows * 16u);
  auto colours = [](const zantest::PngImage& p, int row, int column) {
    std::set<unsigned> seen;
    for (int y = row * 16; y < row * 16 + 16; ++y) {
      for (int x = column * 8; x < column * 8 + 8; ++x) {
        const unsigned char* px = &p.rgb[3 * (static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x))];
        seen.insert(px[0] << 16 | px[1] << 8 | px[2]);
      }
    }
    return seen;
  };
  int differing = 0;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kWidth; ++c) differing += colours(a, r, c) != colours(z, r, c);
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
