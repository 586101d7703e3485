// Start-up: the command line into the sort switch and the slide delay, the
// program directory from ZAN, and the empty directory.
#include <gtest/gtest.h>

#include <cstdlib>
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

// Host names whose byte order (the order the directory gives) is not the
// order of their DOS names.
const std::vector<std::string> kHostNames = {"ZEBRA.ANS",  "Mango.ANS", "apple.ans", "cherry.ANS",
                                             "BANANA.ANS", "kiwi.ANS",  "Date.ans"};
const std::vector<std::string> kDirectoryOrder = {"BANANA.ANS", "DATE.ANS",   "MANGO.ANS", "ZEBRA.ANS",
                                                  "APPLE.ANS",  "CHERRY.ANS", "KIWI.ANS"};
const std::vector<std::string> kSortedOrder = {"APPLE.ANS", "BANANA.ANS", "CHERRY.ANS", "DATE.ANS",
                                               "KIWI.ANS",  "MANGO.ANS",  "ZEBRA.ANS"};

using zanpro_test::ExpectSlideWaitOf;

// zanpro started by a program of the suite, with `words` as its command
// tail: the command text as DOS reads it, whatever its words (from a shell
// a word that names nothing is an error).
State StartWithCommandText(Session& s, const TempDir& dir, const std::vector<std::string>& words) {
  unsetenv("ZAN");
  std::vector<std::string> args{zantest::Program("zanpro")};
  args.insert(args.end(), words.begin(), words.end());
  if (!s.Start(zantest::Program("zant_runchild"), args, dir.path(), zanpro_test::ZanEnvironment())) {
    return State::kExited;
  }
  return s.WaitIdle();
}

struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  enum { kBrowserInDirectoryOrder, kBrowserSorted, kSlideShow } outcome;
  int slide_delay;
};

TEST(StartUp, CommandLineChoosesSortBrowserOrSlideShow) {
  const CommandCase cases[] = {
      {"empty command line", {}, CommandCase::kBrowserInDirectoryOrder, 0},
      {"blanks only", {"   "}, CommandCase::kBrowserInDirectoryOrder, 0},
      {"S sorts", {"S"}, CommandCase::kBrowserSorted, 0},
      // Empty words leave blanks in the tail; a word holding blanks would be quoted.
      {"S with blanks around it sorts", {"", "S", ""}, CommandCase::kBrowserSorted, 0},
      {"small s is no switch", {"s"}, CommandCase::kBrowserInDirectoryOrder, 0},
      {"S and more is a number that fails", {"S", "2"}, CommandCase::kBrowserInDirectoryOrder, 0},
      {"12 with blanks around it", {"", "12", ""}, CommandCase::kSlideShow, 12},
      {"0", {"0"}, CommandCase::kBrowserInDirectoryOrder, 0},
      {"minus 3", {"-3"}, CommandCase::kBrowserInDirectoryOrder, 0},
  };
  TempDir dir;
  zanpro_test::MakePictures(dir, kHostNames);
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.DriveClock(1000, 1);
    State state = StartWithCommandText(s, dir, c.args);
    switch (c.outcome) {
      case CommandCase::kBrowserInDirectoryOrder:
        ASSERT_EQ(state, State::kWaitingForKey);
        EXPECT_EQ(Diff(s.Screen(), Browser(Entries(kDirectoryOrder), 1, 1).bytes()), "");
        break;
      case CommandCase::kBrowserSorted: {
        ASSERT_EQ(state, State::kWaitingForKey);
        // Seven rows leave the sort box below the list column.
        zanpro_test::ScreenImage want;
        want.Box(11, 30, 14, 1, zanpro_test::kSortBox);
        want.Put(12, 31, " Complete..", zanpro_test::kSortBox);
        zanpro_test::PutBrowserFrame(want, 7);
        zanpro_test::PutPage(want, Entries(kSortedOrder), 1, 1);
        EXPECT_EQ(Diff(s.Screen(), want.bytes()), "");
        break;
      }
      case CommandCase::kSlideShow:
        ASSERT_EQ(state, State::kWaitingForKeyOrClock);
        ExpectSlideWaitOf(s, 1000, c.slide_delay);
        break;
    }
    s.End();
  }
}

// One file: the sort does nothing, not even its box. Two files are sorted.
TEST(StartUp, SortSwitchWithOneOrTwoFiles) {
  TempDir one, two;
  zanpro_test::MakePictures(one, {"ONLY.ANS"});
  zanpro_test::MakePictures(two, {"Zulu.ANS", "alpha.ans"});
  Session s1;
  ASSERT_EQ(zanpro_test::StartZanpro(s1, one, {"S"}), State::kWaitingForKey) << s1.error();
  EXPECT_EQ(Diff(s1.Screen(), Browser(Entries({"ONLY.ANS"}), 1, 1).bytes()), "");
  s1.End();
  Session s2;
  ASSERT_EQ(zanpro_test::StartZanpro(s2, two, {"S"}), State::kWaitingForKey) << s2.error();
  EXPECT_EQ(s2.Row(1, 30, 14), zanpro_test::Entry("ALPHA.ANS"));
  EXPECT_EQ(s2.Row(2, 30, 14), zanpro_test::Entry("ZULU.ANS"));
  EXPECT_EQ(s2.Row(12, 31, 11), " Complete..");
  s2.End();
}

// The number rule's table: a number above 0 is the slide delay, anything
// else (0, negative, not a number) starts the browser.
TEST(StartUp, NumberRuleGivesTheSlideDelay) {
  struct Case {
    const char* text;
    int delay;  // 0: the browser starts
  };
  const Case cases[] = {
      {"5", 5},       {"007", 7},       {"32767", 32767}, {"32768", 0}, {"99999", 0}, {"12345", 12345},
      {"-12", 0},     {"-12345", 0},    {"123456", 0},    {"-", 0},     {"1-2", 0},   {"+5", 0},
      {"5 S", 0},     {"\t5", 0},       {"000001", 0},    {"-0", 0},    {"1", 1},
  };
  TempDir dir;
  zanpro_test::MakePictures(dir, {"ONE.ANS", "TWO.ANS"});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("command text [") + c.text + "]");
    Session s;
    s.DriveClock(1000, 1);
    State state = StartWithCommandText(s, dir, {c.text});
    if (c.delay == 0) {
      ASSERT_EQ(state, State::kWaitingForKey);
      EXPECT_EQ(s.Row(1, 30, 14), zanpro_test::Entry("ONE.ANS"));
    } else {
      ASSERT_EQ(state, State::kWaitingForKeyOrClock);
      ExpectSlideWaitOf(s, 1000, c.delay);
    }
    s.End();
  }
}

// Without ZAN the program prints its one line where the cursor stood, on
// the screen as it was, and ends with an error.
TEST(StartUp, ZanMissingPrintsTheMessageAndEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"missing", {}},
      {"only a name ending in ZAN", {"XZAN=/tmp"}},
      {"small letters", {"zan=/tmp"}},
      {"ZAN without the equals sign", {"ZAN"}},
  };
  const std::string message = "Your path to your ZAN files needs to be 'SET'. See (ZANPRO.DOC)";
  TempDir dir;
  zanpro_test::MakePictures(dir, {"ONE.ANS"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    std::string before = zantest::FilledScreen('.', 0x1E);
    s.LoadScreen(before + std::string("\x03\x05", 2));
    ASSERT_EQ(zanpro_test::StartZanpro(s, dir, {}, c.env), State::kExited);
    EXPECT_EQ(s.exit_code(), 1);  // an error, for a runner as for a shell
    zanpro_test::ScreenImage want(before);
    want.Put(3, 5, message, 0x07);
    EXPECT_EQ(Diff(s.Screen(), want.bytes()), "");
    EXPECT_EQ(s.CursorRow(), 4);
    EXPECT_EQ(s.CursorColumn(), 0);
  }
}

// Every environment string is looked at, not only the first 25.
TEST(StartUp, ZanIsFoundAfterManyOtherStrings) {
  TempDir dir;
  zanpro_test::MakePictures(dir, {"ONE.ANS"});
  std::vector<std::string> env;
  for (int i = 0; i < 40; ++i) env.push_back("ZANT_FILLER" + std::to_string(i) + "=x");
  env.push_back("ZAN=" + zantest::BinDir());
  Session s;
  EXPECT_EQ(zanpro_test::StartZanpro(s, dir, {}, env), State::kWaitingForKey);
  EXPECT_EQ(s.Row(1, 30, 14), zanpro_test::Entry("ONE.ANS"));
  s.End();
}

TEST(StartUp, EmptyZanStillStartsTheBrowser) {
  TempDir dir;
  zanpro_test::MakePictures(dir, {"ONE.ANS"});
  Session s;
  EXPECT_EQ(zanpro_test::StartZanpro(s, dir, {}, {"ZAN="}), State::kWaitingForKey);
  EXPECT_EQ(s.Row(1, 30, 14), zanpro_test::Entry("ONE.ANS"));
  s.End();
}

// An empty directory: one line, exit code 0, for the browser and the slide
// show alike. Files that are not pictures and folders named like pictures
// do not count.
TEST(StartUp, EmptyDirectorySaysSoAndEnds) {
  TempDir dir;
  dir.Write("README.TXT", "not a picture");
  dir.MakeDirectory("FOLDER.ANS");
  dir.Write(".HIDDEN.ANS", "hidden");
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"S"}, {"3"}}) {
    SCOPED_TRACE(args.empty() ? "browser" : args[0]);
    Session s;
    ASSERT_EQ(zanpro_test::StartZanpro(s, dir, args), State::kExited);
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(s.Line(0), "There are no *.ANS pictures in this directory.");
    for (int r = 1; r < 25; ++r) EXPECT_EQ(s.Line(r), "") << "row " << r;
    EXPECT_EQ(s.CursorRow(), 1);
    EXPECT_EQ(s.CursorColumn(), 0);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{".HIDDEN.ANS", "FOLDER.ANS", "README.TXT"}));
  }
}

// A command line from a shell longer than a DOS program takes is refused
// with a message and status 1, never cut; a ZAN that names no folder and is
// too long to be a DOS path is refused too.
TEST(StartUp, OverLongHostStringsAreRefusedNeverCut) {
  TempDir dir;
  zanpro_test::MakePictures(dir, {"SUNSET.ANS"});
  const zantest::CommandResult tail = zantest::RunCommand(
      {zantest::Program("zanpro"), "S", std::string(130, '5')},
      {.directory = dir.path(), .env = zanpro_test::ZanEnvironment()});
  EXPECT_EQ(tail.exit_code, 1);
  EXPECT_NE(tail.err.find("at most 126"), std::string::npos) << tail.err;
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir, {}, {"ZAN=/nowhere/" + std::string(80, 'z')}), State::kExited);
  EXPECT_EQ(s.exit_code(), 1);
  EXPECT_EQ(s.Line(0), "ZAN names no folder, and is too long to be a DOS path. See (ZANPRO.DOC)");
}

}  // namespace

namespace {

// From a host command line a folder is browsed: "zanpro DIR", "zanpro DIR S"
// and "zanpro DIR N"; S and numbers keep their meaning even where a folder
// of that name is there.
TEST(StartUp, AFolderOnTheCommandLineIsBrowsed) {
  TempDir here, art;
  zanpro_test::MakePictures(here, {"HERE.ANS"});
  art.MakeDirectory("my art");
  art.MakeDirectory("S");
  art.MakeDirectory("5");
  zanpro_test::MakePictures(art, {"S/IN_S.ANS", "5/IN_5.ANS"});
  for (const char* name : {"my art/ZEBRA.ANS", "my art/APPLE.ANS"}) art.Write(name, zanpro_test::SmallPicture(name));
  const std::string folder = art.path() + "/my art";
  {
    Session s;
    ASSERT_EQ(zanpro_test::StartZanpro(s, here, {folder}), State::kWaitingForKey) << s.error();
    EXPECT_EQ(s.Row(1, 30, 14), zanpro_test::Entry("APPLE.ANS"));
    EXPECT_EQ(s.Row(2, 30, 14), zanpro_test::Entry("ZEBRA.ANS"));
    s.End();
  }
  {
    Session s;
    s.DriveClock(1000, 1);
    ASSERT_EQ(zanpro_test::StartZanpro(s, here, {folder, "3"}), State::kWaitingForKeyOrClock) << s.error();
    EXPECT_EQ(s.Line(0), "my art/APPLE.ANS");
    s.End();
  }
  // In art, "S" and "5" are the sort switch and a slide show of art itself,
  // which holds no pictures: the program ends where browsing the folder S
  // or 5 would have listed IN_S.ANS or IN_5.ANS.
  for (const char* word : {"S", "5"}) {
    SCOPED_TRACE(word);
    Session s;
    EXPECT_EQ(zanpro_test::StartZanpro(s, art, {word}), State::kExited);
    EXPECT_EQ(s.Line(0), "There are no *.ANS pictures in this directory.");
  }
}

}  // namespace
