// ZANINST from start to end: the title screen over whatever was there, the
// abort on an empty destination, the closing screen and its Enter wait.
#include "installer/zaninst_fixture.h"

namespace zaninst_test {
namespace {

// The trailing blank belongs to the text: the copies stand end to end, so the pattern repeats
// every 12 cells.
constexpr char kTitleText[] = "ZANPro v2.6 ";
// One less than the size of the array, which also holds the closing NUL.
constexpr int kTitleLength = 12;

// These are the outer edges of the frame checked with ExpectShadedBox(s, 5, 5, 70, 10), so the
// frame itself counts as inside.
bool InsideTitleBox(int row, int column) { return row >= 5 && row <= 16 && column >= 5 && column <= 76; }

// The single-line frame of DrawShadedBox: light top and left, dark right and bottom.
void ExpectShadedBox(Session& s, int top, int left, int width, int height) {
  // width and height count the interior only. For 5, 5, 70, 10 the right edge is 5 + 70 + 1 = 76
  // and the bottom edge 5 + 10 + 1 = 16.
  int right = left + width + 1, bottom = top + height + 1;
  EXPECT_EQ(s.Char(top, left), 0xDA);
  EXPECT_EQ(s.Attr(top, left), 0x3B);
  EXPECT_EQ(s.Row(top, left + 1, width), Repeat(std::uint8_t{0xC4}, width));
  EXPECT_TRUE(AllAttr(s, top, left + 1, right - 1, 0x3B));
  EXPECT_EQ(s.Char(top, right), 0xBF);
  // The top right corner already takes the dark attribute, while the bottom left one still takes
  // the light one.
  EXPECT_EQ(s.Attr(top, right), 0x38);
  for (int row = top + 1; row < bottom; ++row) {
    EXPECT_EQ(s.Char(row, left), 0xB3) << row;
    EXPECT_EQ(s.Attr(row, left), 0x3B) << row;
    EXPECT_EQ(s.Char(row, right), 0xB3) << row;
    EXPECT_EQ(s.Attr(row, right), 0x38) << row;
  }
  EXPECT_EQ(s.Char(bottom, left), 0xC0);
  EXPECT_EQ(s.Attr(bottom, left), 0x3B);
  EXPECT_EQ(s.Row(bottom, left + 1, width), Repeat(std::uint8_t{0xC4}, width));
  EXPECT_TRUE(AllAttr(s, bottom, left + 1, right - 1, 0x38));
  EXPECT_EQ(s.Char(bottom, right), 0xD9);
  EXPECT_EQ(s.Attr(bottom, right), 0x38);
}

// The title texts outside the box on rows 0-23 (row 24 is where the last
// scroll left a fresh row). Returns the share of yellow cells.
double ExpectTitleTexts(Session& s) {
  // The texts run on without a gap from wherever they started: one phase
  // fits every cell.
  int phase = -1;
  // The doubled text holds all 12 rotations as substrings. Z occurs once in the text, so at most
  // one rotation can match the first 12 cells.
  for (int p = 0; p < kTitleLength && phase < 0; ++p) {
    if (s.Row(0, 0, kTitleLength) == (std::string(kTitleText) + kTitleText).substr(static_cast<std::size_t>(p), kTitleLength)) phase = p;
  }
  EXPECT_GE(phase, 0) << s.Row(0);
  // EXPECT_GE does not leave the function, and a phase of -1 would index kTitleText with -1 at the
  // first cell.
  if (phase < 0) return 0;
  int cells = 0, yellow = 0;
  for (int row = 0; row < 24; ++row) {
    for (int column = 0; column < 80; ++column) {
      if (InsideTitleBox(row, column)) continue;
      // The text runs on across row ends. As 80 % 12 is 8, with phase 0 row 1 starts at index 8,
      // the character 2.
      int k = 80 * row + column + phase;
      EXPECT_EQ(s.Char(row, column), kTitleText[k % kTitleLength]) << row << "," << column;
      std::uint8_t a = s.Attr(row, column);
      EXPECT_TRUE(a == 0x3B || a == 0x3E) << row << "," << column;
      // One colour per text.
      int first = 80 * row + column - k % kTitleLength;
      // first is the cell where this text began. It is negative when the text started before the
      // top left cell (phase 4 gives -4 at cell 0), and its colour cannot be read there or under
      // the box, so those cells skip the comparison.
      if (first >= 0 && !InsideTitleBox(first / 80, first % 80) && first / 80 < 24) {
        EXPECT_EQ(a, s.Attr(first / 80, first % 80)) << row << "," << column;
      }
      ++cells;
      if (a == 0x3E) ++yellow;
    }
  }
  // The share is taken over cells, not texts: 24 * 80 less the 12 * 72 of the box leaves 1056, so
  // the divisor is not zero.
  return static_cast<double>(yellow) / cells;
}

TEST(TitleScreen, CoversTheOldScreenWhereverTheCursorWas) {
  struct Case {
    int row, column;
  };
  const Case cases[] = {{0, 0}, {3, 0}, {12, 40}, {24, 0}, {24, 79}};
  for (const Case& c : cases) {
    SCOPED_TRACE("cursor at " + std::to_string(c.row) + "," + std::to_string(c.column));
    InstallRun run;
    // Neither the title screen's texts nor its expected attributes contain the byte X, so any X
    // found later is a leftover.
    std::string screen = zantest::FilledScreen('X', 0x4F);
    // The start screen carries the cursor behind its cells, row first and then column.
    screen += static_cast<char>(c.row);
    screen += static_cast<char>(c.column);
    run.Start({.screen = screen});
    Session& s = run.session;
    ASSERT_EQ(s.WaitIdle(), Session::State::kWaitingForKey);
    EXPECT_EQ(s.Screen().find('X'), std::string::npos) << "something of the old screen is left";
    double yellow = ExpectTitleTexts(s);
    // One text in six, drawn evenly: about 17 per cent of some 150 texts.
    EXPECT_GT(yellow, 0.05);
    EXPECT_LT(yellow, 0.35);

    ExpectShadedBox(s, 5, 5, 70, 10);
    for (int row = 6; row <= 15; ++row) {
      if (row == 6 || row == 8) continue;
      EXPECT_EQ(s.Row(row, 6, 70), Repeat(' ', 70)) << row;
      EXPECT_TRUE(AllAttr(s, row, 6, 75, 0x3B)) << row;
    }
    EXPECT_EQ(s.Row(6, 6, 70), Repeat(' ', 16) + "ZANPro v2.6  Installation Setup" + Repeat(' ', 23));
    EXPECT_TRUE(AllAttr(s, 6, 22, 52, 0x3F));
    EXPECT_EQ(s.Row(8, 10, 18), "Destination Path :");
    EXPECT_TRUE(AllAttr(s, 8, 10, 27, 0x3F));
    // The input field is 41 cells, columns 30 to 70, in its own attribute, and the cursor must
    // wait on its first cell.
    EXPECT_EQ(s.Row(8, 30, 41), Repeat(' ', 41));
    EXPECT_TRUE(AllAttr(s, 8, 30, 70, 0x4F));
    EXPECT_EQ(s.CursorRow(), 8);
    EXPECT_EQ(s.CursorColumn(), 30);
  }
}

TEST(TitleScreen, ColoursComeFromTheClock) {
  std::string colours[2];
  const std::uint32_t ticks[] = {1000, 777777};
  for (int k = 0; k < 2; ++k) {
    InstallRun run;
    run.Start({.screen = zantest::FilledScreen(' ', 0x07), .clock_tick = ticks[k]});
    ASSERT_EQ(run.session.WaitIdle(), Session::State::kWaitingForKey);
    // Rows 0 to 4 lie above the box, so every cell there still has the colour drawn for its text.
    // Only attributes are collected, since the characters need not differ.
    for (int row = 0; row < 5; ++row) {
      for (int column = 0; column < 80; ++column) colours[k] += static_cast<char>(run.session.Attr(row, column));
    }
  }
  EXPECT_NE(colours[0], colours[1]);
}

// An old batch goes with the abort only when it holds exactly an
// installer's lines; the user's own temp.bat stays.
TEST(Abort, EmptyDestinationEndsAndRemovesOnlyAnInstallersOldBatch) {
  const char* const kOurs = "@ECHO OFF\r\n@COPY ZANPRO.DO_ C:\\ART\\ZANPRO.DOC >nul\r\n";
  struct Case {
    const char* keys;
    const char* name;
    const char* batch;
    bool removed;
  };
  // The third backspace in the second case meets an already empty field and must change nothing.
  // The last two batches resemble an installer's but fail on one point each: no @ECHO OFF line in
  // front, or a foreign DEL line at the end.
  const Case cases[] = {
      {"{ENTER}", "TEMP.BAT", kOurs, true},
      {"ab{BS}{BS}{BS}{ENTER}", "TEMP.BAT", kOurs, true},
      {"{ENTER}", "temp.bat", "@ECHO my own batch\r\n", false},
      {"{ENTER}", "TEMP.BAT", "@COPY left over from an earlier run\r\n", false},
      {"{ENTER}", "TEMP.BAT", "@ECHO OFF\r\n@COPY A B >nul\r\nDEL *.*\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " " + c.batch);
    InstallRun run;
    run.Dist("ZANPRO.DO_", "manual");
    run.Dist(c.name, c.batch);
    run.Start();
    Session& s = run.session;
    ASSERT_EQ(s.Keys(c.keys), Session::State::kExited);
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(s.Line(0), "ZANPRO Installation Aborted.");
    EXPECT_TRUE(AllAttr(s, 0, 0, 79, 0x07));
    for (int row = 1; row < 25; ++row) {
      EXPECT_EQ(s.Line(row), "") << row;
      EXPECT_TRUE(AllAttr(s, row, 0, 79, 0x07)) << row;
    }
    EXPECT_EQ(run.dir.Exists(std::string("DIST/") + c.name), !c.removed);
    // Comparing the contents also catches a batch that was kept but rewritten.
    if (!c.removed) {
      EXPECT_EQ(run.dir.Read(std::string("DIST/") + c.name), c.batch);
    }
    EXPECT_TRUE(run.dir.Exists("DIST/ZANPRO.DO_"));
  }
}

// Before the copies: an installer's old batch is taken over, any other file
// of the name stops the installer with a message naming it, untouched.
TEST(OldBatch, OnlyAnInstallersOwnIsTakenOver) {
  // At 90 characters the line is longer than a screen row, and its quoted path contains blanks; it
  // must still be recognised as an installer's.
  const std::string long_line =
      "@COPY ZANPRO.DO_ \"C:\\home\\somebody\\a folder with a long name\\for pictures\\ZANPRO.DOC\" >nul";
  struct Case {
    const char* batch;
    bool ours;
  };
  // The cases keep only a pointer into this string, so it has to be a named object that outlives
  // them.
  const std::string ours_long = "@ECHO OFF\r\n" + long_line + "\r\n";
  const Case cases[] = {
      {"@ECHO OFF\r\n@COPY ZANPRO.DO_ C:\\ART\\ZANPRO.DOC >nul\r\n", true},
      {ours_long.c_str(), true},
      {"@ECHO my own batch\r\n", false},
      {"@ECHO OFF\r\n@COPY A B >nul\r\nDEL *.*\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.batch);
    InstallRun run;
    run.dir.MakeDirectory("DIST/OUT");
    run.Dist("ZANPRO.DO_", "manual");
    run.Dist("TEMP.BAT", c.batch);
    run.Start();
    Session& s = run.session;
    if (c.ours) {
      // Waiting for a key here means the closing screen is up, so the copy must be finished and
      // the batch gone before the last Enter.
      ASSERT_EQ(s.Keys("OUT{ENTER}"), Session::State::kWaitingForKey);
      EXPECT_EQ(run.dir.Read("DIST/OUT/ZANPRO.DOC"), "manual");
      EXPECT_FALSE(run.dir.Exists("DIST/TEMP.BAT"));
      EXPECT_EQ(s.Keys("{ENTER}"), Session::State::kExited);
      continue;
    }
    ASSERT_EQ(s.Keys("OUT{ENTER}"), Session::State::kExited);
    // An empty destination exits with 0; this refusal must be distinguishable by its exit code.
    EXPECT_NE(s.exit_code(), 0);
    EXPECT_NE(s.Line(0).find("TEMP.BAT"), std::string::npos) << s.Line(0);
    EXPECT_EQ(run.dir.Read("DIST/TEMP.BAT"), c.batch);
    // The refusal has to come before the first copy, so the destination stays without the manual.
    EXPECT_FALSE(run.dir.Exists("DIST/OUT/ZANPRO.DOC"));
  }
}

TEST(ClosingScreen, ShowsTheBoxAndWaitsForEnterAfterTheTypeAhead) {
  InstallRun run;
  run.dir.MakeDirectory("DIST/OUT");
  run.Dist("ZANPRO.DO_", "the manual\r\n");
  // x is taken by the one pass; y and the Enter behind it are flushed when the wait begins.
  run.Start({.type_ahead = "OUT{ENTER}xy{ENTER}"});
  Session& s = run.session;
  // If the typed-ahead Enter reached the prompt, the state would be kExited instead.
  ASSERT_EQ(s.WaitIdle(), Session::State::kWaitingForKey);
  EXPECT_EQ(run.dir.Read("DIST/OUT/ZANPRO.DOC"), "the manual\r\n");
  EXPECT_FALSE(run.dir.Exists("DIST/OUT/TEST.000"));
  EXPECT_FALSE(run.dir.Exists("DIST/TEMP.BAT"));

  // The frame spans rows 4 to 17 and columns 4 to 76, one row more at top and bottom and one
  // column more at the left than the title box.
  ExpectShadedBox(s, 4, 4, 71, 12);
  const std::pair<int, std::string> lines[] = {
      {6, "ZANPRO v2.6 is now installed onto your system. Please read"},
      {7, "the included documentation files for complete instructions"},
      {8, "on how to use ZANPro."},
      {13, "Newer versions of ZANPro come with each new release of the ZAN"},
      {14, "suite; WHATS.NEW in the installed folder tells where to get it."},
      {16, "                    Press [Enter]"},
  };
  // Whole interior rows are compared, so rows without a text must be blank too. Offset 1 in the 71
  // cells is screen column 6.
  for (int row = 5; row <= 16; ++row) {
    std::string expected = Repeat(' ', 71);
    for (const auto& [r, text] : lines) {
      if (r == row) expected.replace(1, text.size(), text);
    }
    EXPECT_EQ(s.Row(row, 5, 71), expected) << "row " << row;
  }
  EXPECT_TRUE(AllAttr(s, 6, 6, 63, 0x3F));
  // 20 blanks and the 13 characters of the prompt fill columns 6 to 38, which puts the cursor on
  // 39.
  EXPECT_TRUE(AllAttr(s, 16, 6, 38, 0x3F));
  EXPECT_EQ(s.CursorRow(), 16);
  EXPECT_EQ(s.CursorColumn(), 39);

  // DOS echoes the line after the prompt; Enter ends it.
  ASSERT_EQ(s.Keys("ok"), Session::State::kWaitingForKey);
  EXPECT_EQ(s.Row(16, 39, 2), "ok");
  ASSERT_EQ(s.Keys("{ENTER}"), Session::State::kExited);
  EXPECT_EQ(s.exit_code(), 0);
  // The closing screen must leave nothing behind: blanks in 07h everywhere, with the cursor home.
  EXPECT_EQ(s.Screen(), zantest::FilledScreen(' ', 0x07));
  EXPECT_EQ(s.CursorRow(), 0);
  EXPECT_EQ(s.CursorColumn(), 0);
}

}  // namespace
}  // namespace zaninst_test
