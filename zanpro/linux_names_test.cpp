// The browser on a folder of ordinary Linux names: long names with blanks,
// names outside ASCII, names that come and go while it runs. Each key acts
// on the file on the bar, and the editor gets the file itself.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zanpro/zanpro_test_support.h"

namespace {

using zantest::Session;
using zantest::TempDir;
using State = Session::State;

const std::vector<std::string> kSummer = {"Summer Holiday 1.ans", "Summer Holiday 2.ans", "Summer Holiday 3.ans"};

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// ALT-K, DOWN, ALT-K deletes the first two files and no other, also when a
// file that sorts before them all is made between the two deletes (read
// afresh, the folder would then give every later file the next one's name);
// the picture viewed after it is the one on the bar.
TEST(LinuxNames, AltKDeletesTheFileOnTheBarWhateverComesAndGoes) {
  for (bool newcomer : {false, true}) {
    SCOPED_TRACE(newcomer ? "with a file made between the deletes" : "in a still folder");
    TempDir dir;
    zanpro_test::MakePictures(dir, kSummer);
    Session s;
    ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
    ASSERT_EQ(s.Keys("{ALT-K}"), State::kWaitingForKey);
    if (newcomer) dir.Write("Summer Holiday 0.ans", zanpro_test::SmallPicture("newcomer"));
    ASSERT_EQ(s.Keys("{DOWN}{ALT-K}"), State::kWaitingForKey);
    EXPECT_FALSE(dir.Exists(kSummer[0]));
    EXPECT_FALSE(dir.Exists(kSummer[1]));
    EXPECT_TRUE(dir.Exists(kSummer[2]));
    EXPECT_EQ(dir.Exists("Summer Holiday 0.ans"), newcomer);
    EXPECT_EQ(s.Row(1, 30, 14), zanpro_test::kKilled);
    EXPECT_EQ(s.Row(2, 30, 14), zanpro_test::kKilled);
    EXPECT_EQ(s.Row(3, 30, 14), zanpro_test::Entry("SUMMER~3.ANS"));
    ASSERT_EQ(s.Keys("{DOWN}{ENTER}"), State::kWaitingForKey);
    EXPECT_NE(s.Line(0).find("Summer Holiday 3.ans"), std::string::npos) << s.Line(0);
    s.End();
  }
}

// The list's names stand for the files listed: once a.ans is renamed and a
// new a.ans made, ALT-K deletes nothing and leaves the row, and ENTER says
// the file is gone. An editor that saves by renaming a new file over the
// picture hands its new file to the name, which ALT-K then deletes.
TEST(LinuxNames, TheListActsOnlyOnTheFilesItListed) {
  TempDir dir, program;
  zanpro_test::MakePictures(dir, {"a.ans", "b.ans"});
  const std::string editor = program.path() + "/save-by-rename";
  program.Write("save-by-rename", "#!/bin/sh\ncp \"$1\" \"$1.new\" && echo edited >> \"$1.new\" && mv \"$1.new\" \"$1\"\n", 0755);
  program.Write("ZANPRO.DEF", editor + "\r\n");
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir, {}, {"ZAN=" + program.path()}), State::kWaitingForKey) << s.error();
  const std::string browser = s.Screen();
  ASSERT_EQ(rename((dir / "a.ans").c_str(), (dir / "a-old.ans").c_str()), 0);
  dir.Write("a.ans", "a newcomer under the old name");
  ASSERT_EQ(s.Keys("{ALT-K}"), State::kWaitingForKey);
  EXPECT_EQ(s.Row(1, 30, 14), zanpro_test::Entry("A.ANS"));
  EXPECT_EQ(dir.Read("a.ans"), "a newcomer under the old name");
  EXPECT_TRUE(dir.Exists("a-old.ans"));
  ASSERT_EQ(s.Keys("{ENTER}"), State::kWaitingForKey);
  EXPECT_EQ(s.Row(11, 26, 18), "    *FILE IS GONE*");
  ASSERT_EQ(s.Keys("x"), State::kWaitingForKey);
  EXPECT_EQ(zanpro_test::Diff(s.Screen(), browser), "");

  ASSERT_EQ(s.Keys("{DOWN}{ENTER}{F2}q"), State::kWaitingForKey);
  const std::string edited = dir.Read("b.ans");
  ASSERT_NE(edited.find("edited"), std::string::npos) << "the editor did not save";
  ASSERT_EQ(s.Keys("{ALT-K}"), State::kWaitingForKey);
  EXPECT_EQ(s.Row(2, 30, 14), zanpro_test::kKilled);
  EXPECT_FALSE(dir.Exists("b.ans"));
  s.End();
}

// A current folder deeper than a host path may be long (here 5,000 bytes)
// lists its pictures, views them and exports with the converter F5 names.
TEST(LinuxNames, AFolderOfAnyDepthListsViewsAndExports) {
  TempDir top;
  const int saved = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(chdir(top.path().c_str()), 0);
  const std::string level(99, 'd');
  std::size_t depth = top.path().size();
  while (depth < 5000) {
    ASSERT_EQ(mkdir(level.c_str(), 0755), 0);
    ASSERT_EQ(chdir(level.c_str()), 0);
    depth += level.size() + 1;
  }
  for (const char* name : {"SUNSET.ANS", "My Best Picture.ans"}) {
    std::ofstream(name, std::ios::binary) << zanpro_test::SmallPicture(name);
  }
  Session s;
  unsetenv("ZAN");
  ASSERT_TRUE(s.Start(zantest::Program("zanpro"), {}, "", zanpro_test::ZanEnvironment())) << s.error();
  ASSERT_EQ(s.WaitIdle(), State::kWaitingForKey);
  EXPECT_EQ(s.Row(1, 30, 14), zanpro_test::Entry("MYBEST~1.ANS"));
  EXPECT_EQ(s.Row(2, 30, 14), zanpro_test::Entry("SUNSET.ANS"));
  ASSERT_EQ(s.Keys("{DOWN}{ENTER}"), State::kWaitingForKey);
  const std::string picture = s.Screen();
  EXPECT_NE(s.Line(0).find("SUNSET.ANS"), std::string::npos) << s.Line(0);
  ASSERT_EQ(s.Keys("{F5}x"), State::kWaitingForKey);
  std::ifstream in("SUNSET.ZAN", std::ios::binary);
  const std::string exported((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(exported, zanpro_test::ConvertedAlone("zanclong", picture));
  s.End();
  ASSERT_EQ(fchdir(saved), 0);
  close(saved);
}

// An editor line of ZANPRO.DEF longer than a path may be is refused, never
// cut: the program its first 80 characters name (here a real one) is not
// started, and the box says why.
TEST(LinuxNames, AnEditorLineTooLongToTakeWholeStartsNothing) {
  TempDir pictures, program;
  zanpro_test::MakePictures(pictures, {"sunset.ans"});
  std::string editor = program.path() + "/";
  editor += std::string(80 - editor.size(), 'w');
  ASSERT_EQ(symlink(zantest::Program("recordargs").c_str(), editor.c_str()), 0);
  program.Write("ZANPRO.DEF", editor + "-and-backup-v2\r\n");
  const std::string record = program.path() + "/record.txt";
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, pictures, {}, {"ZAN=" + program.path(), "ZANT_RECORD=" + record}),
            State::kWaitingForKey)
      << s.error();
  ASSERT_EQ(s.Keys("{ENTER}"), State::kWaitingForKey);
  const std::string picture = s.Screen();
  ASSERT_EQ(s.Keys("{F2}"), State::kWaitingForKey);
  EXPECT_EQ(s.Row(11, 26, 23), " *EDITOR LINE TOO LONG*");
  ASSERT_EQ(s.Keys("x"), State::kWaitingForKey);
  EXPECT_EQ(zanpro_test::Diff(s.Screen(), picture), "");
  EXPECT_FALSE(program.Exists("record.txt")) << "the program of the cut line ran";
  s.End();
}

// A delete that fails leaves the row and the list as they were.
TEST(LinuxNames, AFailedDeleteLeavesTheRow) {
  TempDir dir;
  zanpro_test::MakePictures(dir, kSummer);
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
  ASSERT_EQ(unlink((dir.path() + "/" + kSummer[1]).c_str()), 0);  // gone behind the browser's back
  const std::string before = s.Screen();
  ASSERT_EQ(s.Keys("{DOWN}{ALT-K}{UP}{DOWN}"), State::kWaitingForKey);
  EXPECT_EQ(s.Row(2, 30, 14), zanpro_test::Entry("SUMMER~2.ANS"));
  EXPECT_TRUE(dir.Exists(kSummer[0]));
  EXPECT_TRUE(dir.Exists(kSummer[2]));
  if (geteuid() != 0) {  // root may delete in a folder without write permission
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    ASSERT_EQ(s.Keys("{DOWN}{ALT-K}"), State::kWaitingForKey);
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(s.Row(3, 30, 14), zanpro_test::Entry("SUMMER~3.ANS"));
    EXPECT_TRUE(dir.Exists(kSummer[2]));
  }
  s.End();
}

// F2 hands the editor the file on the bar by its host name, not its DOS
// name, and a name that starts with '-' as a path no program takes for an
// option.
TEST(LinuxNames, TheEditorOpensTheRealFile) {
  struct Case {
    const char* host;
    const char* argument;
  };
  const Case cases[] = {{"My Best Picture.ans", "My Best Picture.ans"},
                        {"sunset.ans", "sunset.ans"},
                        {"-x.ans", "./-x.ans"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    TempDir pictures, program;
    zanpro_test::MakePictures(pictures, {c.host});
    program.Write("ZANPRO.DEF", zantest::Program("recordargs") + "\r\n");
    const std::string record = program.path() + "/record.txt";
    Session s;
    ASSERT_EQ(zanpro_test::StartZanpro(s, pictures, {}, {"ZAN=" + program.path(), "ZANT_RECORD=" + record}),
              State::kWaitingForKey)
        << s.error();
    ASSERT_EQ(s.Keys("{ENTER}{F2}"), State::kWaitingForKey);
    const std::string recorded = zantest::ReadFile(record);
    EXPECT_NE(recorded.find("argc=2\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find(std::string("\nargv1=") + c.argument + "\n"), std::string::npos) << recorded;
    s.End();
  }
}

// Names in UTF-8 show in code page 437 capitals, the letter jump reaches
// them by the small letter or the capital, and the export of one is a UTF-8
// name on the host.
TEST(LinuxNames, NamesOutsideAsciiShowJumpAndExport) {
  TempDir dir;
  zanpro_test::MakePictures(dir, {"apple.ans", "zebra.ans", "\xC3\x9C" "ber.ans", "caf\xC3\xA9.ans"});
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir, {}, zanpro_test::ZanEnvironment()), State::kWaitingForKey) << s.error();
  // Host byte order: apple, café, zebra, Über.
  EXPECT_EQ(Trimmed(s.Row(1, 31, 13)), "APPLE.ANS");
  EXPECT_EQ(Trimmed(s.Row(2, 31, 13)), "CAF\x90.ANS");
  EXPECT_EQ(Trimmed(s.Row(4, 31, 13)), "\x9A" "BER.ANS");
  for (const char* key : {"\xC3\xBC", "\xC3\x9C"}) {  // ü, Ü (scripts are UTF-8)
    ASSERT_EQ(s.Keys(std::string("{HOME}") + key), State::kWaitingForKey);
    EXPECT_EQ(s.CursorRow(), 4) << "typed " << key;
  }
  ASSERT_EQ(s.Keys("{ENTER}"), State::kWaitingForKey);
  EXPECT_NE(s.Line(0).find("\xC3\x9C" "ber.ans"), std::string::npos) << s.Line(0);
  ASSERT_EQ(s.Keys("{F1}"), State::kWaitingForKey);
  ASSERT_EQ(s.Keys("x"), State::kWaitingForKey);
  EXPECT_TRUE(dir.Exists("\xC3\x9C" "ber.zan"));
  EXPECT_FALSE(dir.Read("\xC3\x9C" "ber.zan").empty());
  s.End();
}

// Pictures named as DOS devices are files: listed by aliases, viewed, and
// exported (F1 asks about no file that is not there) beside themselves.
TEST(LinuxNames, PicturesNamedAsDevicesAreFiles) {
  TempDir dir;
  const std::vector<std::string> pictures = {"aux.ans", "com1.ans", "con.ans", "lpt1.ans", "nul.ans", "prn.ans"};
  const std::vector<std::string> aliases = {"AUX~1.ANS", "COM1~1.ANS", "CON~1.ANS", "LPT1~1.ANS", "NUL~1.ANS",
                                            "PRN~1.ANS"};
  zanpro_test::MakePictures(dir, pictures);
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir, {}, zanpro_test::ZanEnvironment()), State::kWaitingForKey) << s.error();
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE(pictures[i]);
    EXPECT_EQ(s.Row(static_cast<int>(i) + 1, 30, 14), zanpro_test::Entry(aliases[i]));
    std::string keys = "{HOME}";
    for (std::size_t d = 0; d < i; ++d) keys += "{DOWN}";
    ASSERT_EQ(s.Keys(keys + "{ENTER}"), State::kWaitingForKey);
    EXPECT_NE(s.Line(0).find(pictures[i]), std::string::npos) << s.Line(0);
    ASSERT_EQ(s.Keys("{F1}"), State::kWaitingForKey);
    EXPECT_EQ(s.Line(11).find("FILE ALREADY EXISTS"), std::string::npos) << "asked about a file that is not there";
    ASSERT_EQ(s.Keys("x{ESC}"), State::kWaitingForKey);
    const std::string export_name = pictures[i].substr(0, pictures[i].find('.')) + ".zan";
    EXPECT_FALSE(dir.Read(export_name).empty()) << export_name;
  }
  s.End();
  EXPECT_EQ(dir.Read("nul.ans"), zanpro_test::SmallPicture("nul.ans"));
}

// An export takes the host stem of the picture: MYBEST~2.ZAN is "My Best
// Picture.zan", never the other file whose alias once shared that number,
// and the question comes only when that very file is there.
TEST(LinuxNames, AnExportTakesThePicturesOwnStem) {
  struct Case {
    std::vector<std::string> pictures;
    std::string beside;    // another user file that must stay as it is
    std::string export_name;
  };
  const Case cases[] = {
      {{"My Best Picture.ans"}, "My Best Other.zan", "My Best Picture.zan"},
      {{"sunset.ans"}, "Sunset Strip.zan", "sunset.zan"},
      {{"Loud Noises.ANS"}, "LOUDNO~1.ZAN.txt", "Loud Noises.ZAN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.export_name);
    TempDir dir;
    zanpro_test::MakePictures(dir, c.pictures);
    dir.Write(c.beside, "the user's other file");
    Session s;
    ASSERT_EQ(zanpro_test::StartZanpro(s, dir, {}, zanpro_test::ZanEnvironment()), State::kWaitingForKey)
        << s.error();
    ASSERT_EQ(s.Keys("{ENTER}{F1}"), State::kWaitingForKey);
    EXPECT_EQ(s.Line(11).find("FILE ALREADY EXISTS"), std::string::npos) << "asked about a file that is not there";
    ASSERT_EQ(s.Keys("x"), State::kWaitingForKey);
    EXPECT_FALSE(dir.Read(c.export_name).empty());
    EXPECT_EQ(dir.Read(c.beside), "the user's other file");
    // Now the export is there, and only now F1 asks; N keeps it.
    dir.Write(c.export_name, "kept");
    ASSERT_EQ(s.Keys("{F1}"), State::kWaitingForKey);
    EXPECT_NE(s.Line(11).find("FILE ALREADY EXISTS"), std::string::npos) << s.Line(11);
    ASSERT_EQ(s.Keys("n{ESC}{ESC}"), State::kExited);
    EXPECT_EQ(dir.Read(c.export_name), "kept");
    EXPECT_EQ(dir.Read(c.beside), "the user's other file");
    std::vector<std::string> want = c.pictures;
    want.push_back(c.beside);
    want.push_back(c.export_name);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(dir.List(), want);
  }
}

// *.ANS lists what a Linux user calls a picture: not picture.ansi, not an
// editor's backup notes.ans~, not x.ans.bak.
TEST(LinuxNames, OnlyPicturesAreListed) {
  TempDir dir;
  zanpro_test::MakePictures(dir, {"picture.ansi", "notes.ans~", "x.ans.bak", "My.Best.Picture.ans", "OCEAN.Ans"});
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
  EXPECT_EQ(Trimmed(s.Row(1, 31, 13)), "MYBEST~1.ANS");
  EXPECT_EQ(Trimmed(s.Row(2, 31, 13)), "OCEAN.ANS");
  EXPECT_EQ(s.Row(0, 29, 16).substr(0, 1), "\xC9");
  EXPECT_EQ(s.Row(3, 29, 1), "\xC8") << "the list column holds two rows";
  s.End();
}

}  // namespace
