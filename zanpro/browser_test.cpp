// The browser screen cell for cell, and every key of the main loop with the
// page, the bar, the rows it repaints and the cursor it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zanpro/zanpro_test_support.h"

namespace {

using zanpro_test::Browser;
using zanpro_test::Diff;
using zanpro_test::Entries;
using zanpro_test::Numbered;
using zanpro_test::ScreenImage;
using zantest::Session;
using zantest::TempDir;
using State = Session::State;

std::string Repeat(const std::string& key, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += key;
  return s;
}

TEST(BrowserScreen, IsDrawnCellForCellForEveryListLength) {
  for (int files : {1, 7, 20, 21, 700}) {
    SCOPED_TRACE(std::to_string(files) + " files");
    TempDir dir;
    std::vector<std::string> names = Numbered("P", files);
    zanpro_test::MakePictures(dir, names);
    Session s;
    ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
    std::vector<std::string> entries = Entries(names);
    if (entries.size() > 680) entries.resize(680);
    EXPECT_EQ(Diff(s.Screen(), Browser(entries, 1, 1).bytes()), "");
    EXPECT_EQ(s.CursorRow(), 1);
    EXPECT_EQ(s.CursorColumn(), 31);
    // The end of the list is the 680th name the directory gave.
    ASSERT_EQ(s.Keys("{END}"), State::kWaitingForKey);
    int last_start = static_cast<int>(entries.size()) - std::min<int>(20, files) + 1;
    EXPECT_EQ(Diff(s.Screen(), Browser(entries, last_start, std::min(20, files)).bytes()), "");
    s.End();
  }
}

std::string TitleOf(Session& s) {
  const machine::TerminalState& t = s.segment().terminal;
  return std::string(t.title, t.title_length);
}

// The PC's screen shows DOS names; the terminal's title shows the bar's
// picture by its real name, and says when pictures did not fit the list,
// as a line on standard error at the end does.
TEST(BrowserScreen, TheTitleNamesTheBarsPictureAndTellsOfPicturesLeftOut) {
  TempDir dir;
  zanpro_test::MakePictures(dir, {"a sunset \xC3\xBC" "ber alles.ans", "Z.ANS"});
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
  EXPECT_EQ(TitleOf(s), "zanpro: Z.ANS");
  ASSERT_EQ(s.Keys("{DOWN}"), State::kWaitingForKey);
  EXPECT_EQ(TitleOf(s), "zanpro: a sunset \xC3\xBC" "ber alles.ans");
  s.End();

  TempDir many;
  zanpro_test::MakePictures(many, Numbered("P", 700));
  Session full;
  ASSERT_EQ(zanpro_test::StartZanpro(full, many), State::kWaitingForKey) << full.error();
  EXPECT_EQ(TitleOf(full), "zanpro: P000.ANS (680 of 700 pictures listed)");
  full.End();
  zantest::CommandOptions options;
  options.directory = many.path();
  options.env = zanpro_test::ZanEnvironment();
  auto r = zantest::RunCommand({zantest::Program("zanrun"), "--keys", "{ESC}", "--", zantest::Program("zanpro")}, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "zanpro: 680 of 700 pictures listed: the list holds at most 680\n");
}

TEST(BrowserScreen, TwelveCharacterNameFillsTheEntry) {
  TempDir dir;
  zanpro_test::MakePictures(dir, {"ABCDEFGH.ANS", "X.ANS"});
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
  EXPECT_EQ(s.Row(1, 29, 16), "\xBA ABCDEFGH.ANS \xBA");
  EXPECT_EQ(s.Row(2, 29, 16), "\xBA X.ANS        \xBA");
  s.End();
}

enum class Repaint { kAll, kRows, kNone };

struct KeyCase {
  const char* name;
  bool short_list;    // 7 files, else 45
  std::string setup;  // keys before the one under test
  const char* key;
  int page_start;
  int selected_row;
  Repaint repaint;
  std::vector<int> rows;  // for kRows: the rows drawn again
};

// 45 files A000-A019, B000-B019, C000-C004: pages of 20, the last page
// starts at entry 26. The short list holds 7 files.
std::vector<KeyCase> KeyCases() {
  return {
      {"down inside the page", false, "", "{DOWN}", 1, 2, Repaint::kRows, {1, 2}},
      {"up inside the page", false, "{DOWN}{DOWN}", "{UP}", 1, 2, Repaint::kRows, {2, 3}},
      {"up on the first entry repaints the page", false, "", "{UP}", 1, 1, Repaint::kAll, {}},
      {"down on row 20 scrolls one entry", false, Repeat("{DOWN}", 19), "{DOWN}", 2, 20, Repaint::kAll, {}},
      {"down on the last entry repaints only the bar", false, "{END}", "{DOWN}", 26, 20, Repaint::kRows, {20}},
      {"up on row 1 of the last page moves one entry", false, "{END}" + Repeat("{UP}", 19), "{UP}", 25, 1,
       Repaint::kAll, {}},
      {"up from the last row of the last page", false, "{END}", "{UP}", 26, 19, Repaint::kRows, {19, 20}},
      {"home", false, "{PGDN}{DOWN}", "{HOME}", 1, 1, Repaint::kAll, {}},
      {"end", false, "", "{END}", 26, 20, Repaint::kAll, {}},
      {"pgdn by a page keeps the row", false, "{DOWN}{DOWN}", "{PGDN}", 21, 3, Repaint::kAll, {}},
      {"pgdn with less than a page after it", false, "{PGDN}", "{PGDN}", 26, 20, Repaint::kAll, {}},
      {"pgdn then pgup gives the first page and row", false, "{DOWN}{DOWN}{PGDN}", "{PGUP}", 1, 3,
       Repaint::kAll, {}},
      {"pgdn onto exactly the last page goes as end", false, Repeat("{DOWN}", 24) + Repeat("{UP}", 19), "{PGDN}",
       26, 20, Repaint::kAll, {}},
      {"pgup less than a page from the top", false, Repeat("{DOWN}", 24), "{PGUP}", 1, 1, Repaint::kAll, {}},
      {"pgup by a page keeps the row", false, "{END}", "{PGUP}", 6, 20, Repaint::kAll, {}},
      {"letter on the last page", false, "", "C", 26, 16, Repaint::kAll, {}},
      {"small letter", false, "", "b", 21, 1, Repaint::kAll, {}},
      {"letter earlier in the list", false, "{END}", "A", 1, 1, Repaint::kAll, {}},
      {"letter of no file", false, "{DOWN}", "Z", 1, 2, Repaint::kNone, {}},
      {"digit of no file", false, "{DOWN}", "7", 1, 2, Repaint::kNone, {}},
      {"F1 means nothing here", false, "{DOWN}", "{F1}", 1, 2, Repaint::kNone, {}},
      {"an unlisted extended key", false, "{DOWN}", "{LEFT}", 1, 2, Repaint::kNone, {}},
      {"alt-s sorts and goes home", false, "{PGDN}{DOWN}", "{ALT-S}", 1, 1, Repaint::kAll, {}},
      {"pgdn on a short list goes to its last file", true, "", "{PGDN}", 1, 7, Repaint::kAll, {}},
      {"pgup on a short list goes home", true, "{DOWN}{DOWN}{DOWN}", "{PGUP}", 1, 1, Repaint::kAll, {}},
      {"end on a short list", true, "", "{END}", 1, 7, Repaint::kAll, {}},
      {"down on the last file of a short list", true, "{END}", "{DOWN}", 1, 7, Repaint::kRows, {7}},
      {"letter on a short list", true, "", "g", 1, 7, Repaint::kAll, {}},
  };
}

TEST(BrowserKeys, EachKeyLeavesItsPageBarRowsAndCursor) {
  TempDir long_dir;
  std::vector<std::string> long_names = Numbered("A", 20);
  for (const auto& n : Numbered("B", 20)) long_names.push_back(n);
  for (const auto& n : Numbered("C", 5)) long_names.push_back(n);
  zanpro_test::MakePictures(long_dir, long_names);
  TempDir short_dir;
  std::vector<std::string> short_names = {"APPLE.ANS", "BANANA.ANS", "CHERRY.ANS", "DATE.ANS",
                                          "ELDER.ANS", "FIG.ANS",    "GRAPE.ANS"};
  zanpro_test::MakePictures(short_dir, short_names);

  for (const KeyCase& c : KeyCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> entries = Entries(c.short_list ? short_names : long_names);
    const int page_size = std::min<int>(20, static_cast<int>(entries.size()));
    Session s;
    ASSERT_EQ(zanpro_test::StartZanpro(s, c.short_list ? short_dir : long_dir), State::kWaitingForKey)
        << s.error();
    if (!c.setup.empty()) {
      ASSERT_EQ(s.Keys(c.setup), State::kWaitingForKey);
    }
    // Mark every list row: a row that the key draws again loses the mark.
    for (int r = 1; r <= page_size; ++r) {
      for (int col = 30; col < 44; ++col) {
        s.segment().video[2 * (80 * r + col)] = '#';
        s.segment().video[2 * (80 * r + col) + 1] = 0x00;
      }
    }
    int cursor_row = s.CursorRow(), cursor_column = s.CursorColumn();
    ASSERT_EQ(s.Keys(c.key), State::kWaitingForKey);

    ScreenImage want = Browser(entries, c.page_start, c.selected_row);
    for (int r = 1; r <= page_size; ++r) {
      bool drawn = c.repaint == Repaint::kAll ||
                   (c.repaint == Repaint::kRows && std::find(c.rows.begin(), c.rows.end(), r) != c.rows.end());
      if (!drawn) want.Put(r, 30, std::string(14, '#'), 0x00);
    }
    EXPECT_EQ(Diff(s.Screen(), want.bytes()), "");
    if (c.repaint == Repaint::kNone) {
      EXPECT_EQ(s.CursorRow(), cursor_row);
      EXPECT_EQ(s.CursorColumn(), cursor_column);
    } else {
      EXPECT_EQ(s.CursorRow(), c.selected_row);
      EXPECT_EQ(s.CursorColumn(), 31);
    }
    s.End();
  }
}

// The sort box stays below a short list: the list rows are drawn again,
// the box under them is not.
TEST(BrowserKeys, AltSOverAShortListLeavesTheLowerPartOfTheSortBox) {
  for (int files : {7, 12}) {
    SCOPED_TRACE(std::to_string(files) + " files");
    TempDir dir;
    std::vector<std::string> names = Numbered("Q", files);
    zanpro_test::MakePictures(dir, names);
    Session s;
    ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
    ASSERT_EQ(s.Keys("{DOWN}{DOWN}{ALT-S}"), State::kWaitingForKey);
    ScreenImage want;
    zanpro_test::PutBrowserFrame(want, files);
    want.Box(11, 30, 14, 1, zanpro_test::kSortBox);
    want.Put(12, 31, " Complete..", zanpro_test::kSortBox);
    zanpro_test::PutPage(want, Entries(names), 1, 1);
    EXPECT_EQ(Diff(s.Screen(), want.bytes()), "");
    s.End();
  }
}

TEST(BrowserKeys, AltKDeletesTheFileAndASecondAltKKeepsTheMarker) {
  TempDir dir;
  std::vector<std::string> names = {"ONE.ANS", "THREE.ANS", "TWO.ANS"};
  zanpro_test::MakePictures(dir, names);
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
  ASSERT_EQ(s.Keys("{DOWN}{ALT-K}"), State::kWaitingForKey);
  EXPECT_FALSE(dir.Exists("THREE.ANS"));
  EXPECT_TRUE(dir.Exists("ONE.ANS"));
  EXPECT_TRUE(dir.Exists("TWO.ANS"));
  std::vector<std::string> entries = {zanpro_test::Entry("ONE.ANS"), zanpro_test::kKilled,
                                      zanpro_test::Entry("TWO.ANS")};
  EXPECT_EQ(Diff(s.Screen(), Browser(entries, 1, 2).bytes()), "");
  EXPECT_EQ(s.CursorRow(), 2);
  EXPECT_EQ(s.CursorColumn(), 31);

  // The marker's own name names no file: nothing else goes.
  ASSERT_EQ(s.Keys("{ALT-K}"), State::kWaitingForKey);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"ONE.ANS", "TWO.ANS"}));
  EXPECT_EQ(Diff(s.Screen(), Browser(entries, 1, 2).bytes()), "");

  // The marker stays in the list: it sorts first and a * finds it.
  ASSERT_EQ(s.Keys("{ALT-S}"), State::kWaitingForKey);
  entries = {zanpro_test::kKilled, zanpro_test::Entry("ONE.ANS"), zanpro_test::Entry("TWO.ANS")};
  ScreenImage want;
  want.Box(11, 30, 14, 1, zanpro_test::kSortBox);  // three rows leave the sort box in sight
  want.Put(12, 31, " Complete..", zanpro_test::kSortBox);
  zanpro_test::PutBrowserFrame(want, 3);
  zanpro_test::PutPage(want, entries, 1, 1);
  EXPECT_EQ(Diff(s.Screen(), want.bytes()), "");
  ASSERT_EQ(s.Keys("{END}*"), State::kWaitingForKey);
  EXPECT_EQ(Diff(s.Screen(), want.bytes()), "");
  s.End();
}

// From a shell, a picture's path browses its folder with the bar on it,
// whatever the page or its alias; ENTER shows it.
TEST(BrowserScreen, APictureNamedFromAShellHasTheBar) {
  const struct {
    std::vector<std::string> names;
    std::string picked;
    std::vector<std::string> dos;  // the list as shown
    int page_start, row;
  } cases[] = {
      {{"A.ANS", "B.ANS", "C.ANS"}, "B.ANS", {"A.ANS", "B.ANS", "C.ANS"}, 1, 2},
      {Numbered("P", 50), "P030.ANS", {}, 31, 1},
      {Numbered("P", 50), "P045.ANS", {}, 31, 16},
      {{"A.ANS", "My Best Picture.ans"}, "My Best Picture.ans", {"A.ANS", "MYBEST~1.ANS"}, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picked);
    TempDir elsewhere;
    TempDir art;
    zanpro_test::MakePictures(art, c.names);
    Session s;
    ASSERT_EQ(zanpro_test::StartZanpro(s, elsewhere, {art / c.picked}), State::kWaitingForKey) << s.error();
    const std::vector<std::string> entries = Entries(c.dos.empty() ? c.names : c.dos);
    EXPECT_EQ(Diff(s.Screen(), Browser(entries, c.page_start, c.row).bytes()), "");
    ASSERT_EQ(s.Keys("{ENTER}"), State::kWaitingForKey);
    EXPECT_NE(s.Line(0).find(c.picked), std::string::npos) << s.Line(0);
    s.End();
  }
}

// With the trash on (ZAN_TRASH unset), ALT-K moves the picture to the
// user's trash with its note; the row shows the marker as a delete does.
TEST(BrowserKeys, AltKMovesThePictureToTheTrash) {
  TempDir dir;
  TempDir data;
  zanpro_test::MakePictures(dir, {"ONE.ANS", "TWO.ANS"});
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir, {}, {"ZAN=" + zantest::BinDir(), "XDG_DATA_HOME=" + data.path(), "ZAN_TRASH="}),
            State::kWaitingForKey)
      << s.error();
  ASSERT_EQ(s.Keys("{DOWN}{ALT-K}"), State::kWaitingForKey);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"ONE.ANS"});
  EXPECT_EQ(zantest::ListFolder(data / "Trash/files"), std::vector<std::string>{"TWO.ANS"});
  EXPECT_NE(zantest::ReadFile(data / "Trash/info/TWO.ANS.trashinfo").find("\nPath=" + dir / "TWO.ANS" + "\n"),
            std::string::npos);
  EXPECT_EQ(Diff(s.Screen(), Browser({zanpro_test::Entry("ONE.ANS"), zanpro_test::kKilled}, 1, 2).bytes()), "");
  s.End();
}

// The invariant after a long walk of mixed keys: the page on the screen is
// the stretch of the list that HOME, END and the letters say it is.
TEST(BrowserKeys, PageAlwaysShowsTheListFromItsStart) {
  TempDir dir;
  std::vector<std::string> names = Numbered("R", 53);
  zanpro_test::MakePictures(dir, names);
  std::vector<std::string> entries = Entries(names);
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
  ASSERT_EQ(s.Keys("{PGDN}{PGDN}{UP}{PGDN}{DOWN}{PGUP}{PGUP}{UP}{DOWN}{END}{PGUP}{UP}"), State::kWaitingForKey);
  // PGDN 21, PGDN 34 (as End: 34, row 20), UP 34/19, PGDN 34/20 (as End),
  // DOWN 34/20, PGUP 14/20, PGUP 1/1 (as Home), UP 1/1, DOWN 1/2, END 34/20,
  // PGUP 14/20, UP 14/19.
  EXPECT_EQ(Diff(s.Screen(), Browser(entries, 14, 19).bytes()), "");
  s.End();
}

}  // namespace
