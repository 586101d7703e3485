// The viewer with the real command interpreter: the picture as it alone
// paints it, and the browser back cell for cell after any key that is not a
// display key, also when ZANMENU.DAT cannot be written.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zanpro/zanpro_test_support.h"

namespace {

using zanpro_test::Browser;
using zanpro_test::Diff;
using zanpro_test::Entries;
using zantest::Session;
using zantest::TempDir;
using State = Session::State;

const std::vector<std::string> kSamples = {"CASTLE.ANS", "FOREST.ANS", "GLYPHS.ANS", "OCEAN.ANS",
                                           "RAINBOW.ANS", "SUNSET.ANS"};

// The picture on the screen is the one the command interpreter paints by
// itself, cursor included; every sample in turn.
TEST(Viewer, ShowsThePictureAsTheCommandInterpreterPaintsIt) {
  TempDir dir;
  zanpro_test::CopySamples(dir, kSamples);
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
  for (std::size_t i = 0; i < kSamples.size(); ++i) {
    SCOPED_TRACE(kSamples[i]);
    std::string alone = zanpro_test::TypedAlone(dir, kSamples[i]);
    ASSERT_EQ(alone.size(), 4002u) << alone;
    ASSERT_EQ(s.Keys("{ENTER}"), State::kWaitingForKey);
    EXPECT_EQ(Diff(s.Screen(), alone.substr(0, 4000)), "");
    EXPECT_EQ(s.CursorRow(), alone[4000]);
    EXPECT_EQ(s.CursorColumn(), alone[4001]);
    ASSERT_EQ(s.Keys("{ESC}{DOWN}"), State::kWaitingForKey);
  }
  s.End();
}

// A COMMAND.COM that another user planted in a shared drive C: folder is
// never run: the viewer shows DOS's words for a program it cannot run. The
// user's own COMMAND.COM there runs.
TEST(Viewer, ACommandComAnotherUserPlantedIsNotRun) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's program needs root to plant";
  TempDir shared;
  ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
  zanpro_test::CopySamples(shared, {"SUNSET.ANS"});
  shared.Write("COMMAND.COM", "#!/bin/sh\ntouch \"$0.ran\"\n", 0755);
  for (bool planted : {true, false}) {
    SCOPED_TRACE(planted ? "planted" : "the user's own");
    const uid_t owner = planted ? 65534 : 0;
    ASSERT_EQ(chown((shared / "COMMAND.COM").c_str(), owner, owner), 0);
    Session s;
    ASSERT_EQ(zanpro_test::StartZanpro(s, shared, {}, zanpro_test::ZanEnvironment({"ZAN_DRIVE_C=" + shared.path()})),
              State::kWaitingForKey)
        << s.error();
    ASSERT_EQ(s.Keys("{ENTER}"), State::kWaitingForKey);
    EXPECT_EQ(shared.Exists("COMMAND.COM.ran"), !planted);
    EXPECT_EQ(s.Line(0).find("Bad command or file name") != std::string::npos, planted) << s.Line(0);
    s.End();
  }
}

// A long host name is listed by its DOS alias, and the alias is what the
// command interpreter is asked to type.
TEST(Viewer, ShowsAPictureWithALongHostName) {
  TempDir dir;
  zanpro_test::CopySamples(dir, {"My Best Picture.ans"});
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
  std::string name = s.Row(1, 31, 12);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  ASSERT_NE(name.find('~'), std::string::npos) << name;
  std::string alone = zanpro_test::TypedAlone(dir, name);
  ASSERT_EQ(s.Keys("{ENTER}"), State::kWaitingForKey);
  EXPECT_EQ(Diff(s.Screen(), alone.substr(0, 4000)), "");
  EXPECT_NE(s.Line(1).find("My best picture"), std::string::npos);
  s.End();
}

// Any key but F1, F2 and F5 puts the browser back as it was, bar included,
// and leaves the selected row where it was: the key does not act on the list.
// The display keys with a modifier are other keys, as on the PC, and export
// nothing.
TEST(Viewer, AnyOtherKeyBringsTheBrowserBackCellForCell) {
  TempDir dir;
  zanpro_test::CopySamples(dir, kSamples);
  // ';' '<' '?' are the characters of the display keys' scan codes.
  for (const char* key : {"{DOWN}", "{UP}", "{PGDN}", "{ESC}", "{ENTER}", "x", "{F3}", "{F10}", ";", "<", "?", "{CTRL-F1}",
                          "{SHIFT-F1}", "{ALT-F1}", "{CTRL-F5}", "{SHIFT-F2}", "{ALT-F5}"}) {
    SCOPED_TRACE(key);
    Session s;
    ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
    ASSERT_EQ(s.Keys("{DOWN}{DOWN}"), State::kWaitingForKey);
    std::string browser = s.Screen();
    ASSERT_EQ(s.Keys("{ENTER}"), State::kWaitingForKey);
    ASSERT_NE(s.Screen(), browser);
    ASSERT_EQ(s.Keys(key), State::kWaitingForKey);
    EXPECT_EQ(Diff(s.Screen(), browser), "");
    ASSERT_EQ(s.Keys("{DOWN}"), State::kWaitingForKey);
    EXPECT_EQ(Diff(s.Screen(), Browser(Entries(kSamples), 1, 4).bytes()), "");
    s.End();
    for (const std::string& name : dir.List()) EXPECT_EQ(name.find(".ZAN"), std::string::npos) << name;
  }
}

// ZANMENU.DAT cannot be written: a read-only copy from an earlier run holds
// another screen, in a folder that is read-only too. The browser comes back
// from memory as it was, never as the old file shows it; the picture viewed
// writes the bottom-right cell, the one cell that is hard to write back.
TEST(Viewer, UnwritableMenuFileStillBringsTheBrowserBack) {
  TempDir dir;
  zanpro_test::CopySamples(dir, kSamples);
  dir.Write("CORNER.ANS", "\x1b[?7l\x1b[25;80H\x1b[41mX\x1b[0m\x1b[?7h");
  std::vector<std::string> names = kSamples;
  names.insert(names.begin() + 1, "CORNER.ANS");
  dir.Write("ZANMENU.DAT", zantest::FilledScreen('X', 0x4F), 0444);
  chmod(dir.path().c_str(), 0555);
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
  for (int row : {2, 4}) {
    SCOPED_TRACE(names[static_cast<std::size_t>(row - 1)]);
    ASSERT_EQ(s.Keys(row == 2 ? "{DOWN}" : "{DOWN}{DOWN}"), State::kWaitingForKey);
    std::string browser = s.Screen();
    ASSERT_EQ(s.Keys("{ENTER}"), State::kWaitingForKey);
    ASSERT_EQ(s.Line(0).find('X'), std::string::npos);
    if (row == 2) {
      ASSERT_EQ(s.Char(24, 79), 'X');
      ASSERT_EQ(s.Attr(24, 79), 0x47);
    }
    int cursor_row = s.CursorRow(), cursor_column = s.CursorColumn();
    ASSERT_EQ(s.Keys("{LEFT}"), State::kWaitingForKey);
    EXPECT_EQ(Diff(s.Screen(), browser), "");
    // Put back from memory, the screen leaves the cursor where the picture did.
    EXPECT_EQ(s.CursorRow(), cursor_row);
    EXPECT_EQ(s.CursorColumn(), cursor_column);
  }
  ASSERT_EQ(s.Keys("{DOWN}"), State::kWaitingForKey);
  EXPECT_EQ(Diff(s.Screen(), Browser(Entries(names), 1, 5).bytes()), "");
  EXPECT_EQ(zantest::FilledScreen('X', 0x4F), dir.Read("ZANMENU.DAT"));
  s.End();
  chmod(dir.path().c_str(), 0755);
}

// A picture whose name was killed: the command interpreter gets the
// marker's name, says what it says, and the browser comes back.
TEST(Viewer, KilledEntryIsTypedAsTheInterpreterHandlesIt) {
  TempDir dir;
  zanpro_test::CopySamples(dir, {"SUNSET.ANS", "OCEAN.ANS"});
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
  ASSERT_EQ(s.Keys("{ALT-K}"), State::kWaitingForKey);
  std::string browser = s.Screen();
  ASSERT_EQ(s.Keys("{ENTER}"), State::kWaitingForKey);
  EXPECT_NE(s.Screen(), browser);
  ASSERT_EQ(s.Keys("{ESC}"), State::kWaitingForKey);
  EXPECT_EQ(Diff(s.Screen(), browser), "");
  s.End();
}

// Lines "ROW 0001" to "ROW n", CR LF after each: typed on a cleared screen,
// n - 24 of them scroll off and the screen keeps the last 24.
std::string RowPicture(int n) {
  std::string picture;
  char line[32];
  for (int i = 1; i <= n; ++i) {
    std::snprintf(line, sizeof line, "ROW %04d\r\n", i);
    picture += line;
  }
  return picture;
}

std::string TitleOf(Session& s) {
  const machine::TerminalState& t = s.segment().terminal;
  return std::string(t.title, t.title_length);
}

// A picture taller than the screen scrolls through all its rows, from the
// screen TYPE left; the exports see that screen, and any other key goes back.
TEST(Viewer, ATallPictureScrollsThroughAllItsRows) {
  TempDir dir;
  dir.Write("TALL.ANS", RowPicture(110));
  const std::string alone = zanpro_test::TypedAlone(dir, "TALL.ANS");
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
  const std::string browser = s.Screen();
  ASSERT_EQ(s.Keys("{ENTER}"), State::kWaitingForKey);
  EXPECT_EQ(Diff(s.Screen(), alone.substr(0, 4000)), "");
  struct Step {
    const char* keys;
    int top;  // the picture's row on the screen's first row
  };
  const Step steps[] = {
      {"{HOME}", 1}, {"{DOWN}", 2}, {"{UP}{UP}{UP}", 1}, {"{PGDN}", 25}, {"{PGDN}{PGUP}", 25},
      {"{END}", 87}, {"{PGUP}", 63}, {"{DOWN}{DOWN}", 65}, {"{END}{DOWN}", 87}, {"{HOME}", 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.keys);
    ASSERT_EQ(s.Keys(step.keys), State::kWaitingForKey);
    for (int row = 0; row < 25; ++row) {
      char want[16];
      std::snprintf(want, sizeof want, "ROW %04d", step.top + row);
      EXPECT_EQ(s.Line(row), step.top + row <= 110 ? want : "") << row;
    }
  }
  // F1 from the top exports the screen as TYPE left it, which is back.
  ASSERT_EQ(s.Keys("{F1}"), State::kWaitingForKey);
  ASSERT_EQ(s.Keys("x"), State::kWaitingForKey);
  EXPECT_EQ(Diff(s.Screen(), alone.substr(0, 4000)), "");
  EXPECT_EQ(dir.Read("TALL.ZAN"), zanpro_test::ConvertedAlone("zanc", alone));
  for (const char* key : {"{HOME}{ESC}", "{HOME}{ENTER}"}) {
    SCOPED_TRACE(key);
    ASSERT_EQ(s.Keys(key), State::kWaitingForKey);
    EXPECT_EQ(Diff(s.Screen(), browser), "");
    ASSERT_EQ(s.Keys("{ENTER}"), State::kWaitingForKey);
  }
  s.End();
}

// A picture that fits the screen scrolls nothing: the scrolling keys go
// back to the browser as every other key does.
TEST(Viewer, APictureThatFitsTheScreenHasNoScrollingKeys) {
  TempDir dir;
  dir.Write("FITS.ANS", RowPicture(20));
  for (const char* key : {"{HOME}", "{END}", "{PGUP}", "{PGDN}", "{UP}", "{DOWN}"}) {
    SCOPED_TRACE(key);
    Session s;
    ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
    const std::string browser = s.Screen();
    ASSERT_EQ(s.Keys("{ENTER}"), State::kWaitingForKey);
    EXPECT_EQ(s.Line(19), "ROW 0020");
    ASSERT_EQ(s.Keys(key), State::kWaitingForKey);
    EXPECT_EQ(Diff(s.Screen(), browser), "");
    s.End();
  }
}

// A picture with 24-bit colours has the title say so while it shows, and
// only then.
TEST(Viewer, TheTitleSaysAPicturesColoursNoTextModeHolds) {
  TempDir dir;
  dir.Write("DEEP.ANS", "\x1b[38;2;255;128;0mSUNSET\r\n");
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
  EXPECT_EQ(TitleOf(s), "zanpro: DEEP.ANS");
  ASSERT_EQ(s.Keys("{ENTER}"), State::kWaitingForKey);
  EXPECT_EQ(TitleOf(s), "zanpro: DEEP.ANS (24-bit colours a VGA text mode cannot show)");
  ASSERT_EQ(s.Keys("{ESC}"), State::kWaitingForKey);
  EXPECT_EQ(TitleOf(s), "zanpro: DEEP.ANS");
  s.End();
}

// Past the 10,000 rows the session keeps, Home shows the first kept row,
// and the title says how many went.
TEST(Viewer, HomeOfAPictureLongerThanTheHistoryIsItsFirstKeptRow) {
  TempDir dir;
  dir.Write("HUGE.ANS", RowPicture(10100));  // 10,076 rows scroll off
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
  EXPECT_EQ(TitleOf(s), "zanpro: HUGE.ANS");
  ASSERT_EQ(s.Keys("{ENTER}"), State::kWaitingForKey);
  EXPECT_EQ(s.Line(0), "ROW 10077");
  EXPECT_EQ(TitleOf(s), "zanpro: HUGE.ANS (its first 76 rows dropped)");
  ASSERT_EQ(s.Keys("{HOME}"), State::kWaitingForKey);
  EXPECT_EQ(s.Line(0), "ROW 0077");
  EXPECT_EQ(s.Line(24), "ROW 0101");
  ASSERT_EQ(s.Keys("{ESC}"), State::kWaitingForKey);
  EXPECT_EQ(TitleOf(s), "zanpro: HUGE.ANS");
  s.End();
}

}  // namespace
