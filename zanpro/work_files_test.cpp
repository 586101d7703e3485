// The work files in a folder others can write to, and shared by two
// browsers: planted links and fifos are neither written nor followed, and
// each browser puts back its own screens and exports its own picture.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zanpro/zanpro_test_support.h"

namespace {

using zanpro_test::Diff;
using zantest::Session;
using zantest::TempDir;
using State = Session::State;

const std::string kMine = "a file of the user's, not a screen\r\n";

mode_t TypeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

void WriteMine(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fputs(kMine.c_str(), f);
  std::fclose(f);
}

struct Planted {
  const char* what;
  const char* work_file;
  void (*plant)(const std::string& path);
};

TEST(WorkFiles, PlantedLinksAndFifosAreNeitherWrittenNorFollowed) {
  const Planted cases[] = {
      {"ZANMENU.DAT a link to a file of the user", "ZANMENU.DAT",
       [](const std::string& p) { symlink("MINE.TXT", p.c_str()); }},
      {"ZANSAVE.DAT a link to a file of the user", "ZANSAVE.DAT",
       [](const std::string& p) { symlink("MINE.TXT", p.c_str()); }},
      {"ZANMENU.DAT a dangling link", "ZANMENU.DAT", [](const std::string& p) { symlink("GONE.TXT", p.c_str()); }},
      {"ZANSAVE.DAT a dangling link", "ZANSAVE.DAT", [](const std::string& p) { symlink("GONE.TXT", p.c_str()); }},
      {"ZANMENU.DAT a fifo", "ZANMENU.DAT", [](const std::string& p) { mkfifo(p.c_str(), 0666); }},
      {"ZANSAVE.DAT a fifo", "ZANSAVE.DAT", [](const std::string& p) { mkfifo(p.c_str(), 0666); }},
      // The user's own files that happen to have a work file's name.
      {"the user's zanmenu.dat", "zanmenu.dat", [](const std::string& p) { WriteMine(p); }},
      {"the user's ZanSave.Dat", "ZanSave.Dat", [](const std::string& p) { WriteMine(p); }},
  };
  for (const Planted& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    zanpro_test::CopySamples(dir, {"SUNSET.ANS"});
    dir.Write("MINE.TXT", kMine);
    c.plant(dir / c.work_file);
    const mode_t planted = TypeOf(dir / c.work_file);
    Session s;
    ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
    const std::string browser = s.Screen();
    ASSERT_EQ(s.Keys("{ENTER}"), State::kWaitingForKey);
    const std::string picture = s.Screen();
    // Twice: the second export asks first, and the answer Y must not bring
    // anything but the picture back for the converter to read.
    ASSERT_EQ(s.Keys("{F1}x"), State::kWaitingForKey);
    EXPECT_EQ(Diff(s.Screen(), picture), "");
    ASSERT_EQ(s.Keys("{F1}yx"), State::kWaitingForKey);
    EXPECT_EQ(Diff(s.Screen(), picture), "");
    EXPECT_EQ(dir.Read("SUNSET.ZAN"), zanpro_test::ConvertedAlone("zanc", picture));
    ASSERT_EQ(s.Keys("q"), State::kWaitingForKey);
    EXPECT_EQ(Diff(s.Screen(), browser), "");
    ASSERT_EQ(s.Keys("{ESC}"), State::kExited);
    EXPECT_EQ(dir.Read("MINE.TXT"), kMine);
    EXPECT_FALSE(dir.Exists("GONE.TXT")) << "nothing made where the link points";
    EXPECT_EQ(TypeOf(dir / c.work_file), planted) << "the planted entry is neither replaced nor deleted";
    if (S_ISREG(planted)) {
      EXPECT_EQ(dir.Read(c.work_file), kMine) << "a file the run did not make is never emptied";
    }
  }
}

// Two browsers in one folder, interleaved: A stops at the overwrite prompt
// while B views and exports another picture. A's answer then exports A's
// own picture, and A's browser comes back with A's own highlight.
TEST(WorkFiles, TwoBrowsersInOneFolderKeepTheirOwnScreens) {
  TempDir dir;
  zanpro_test::CopySamples(dir, {"RAINBOW.ANS", "SUNSET.ANS"});
  dir.Write("SUNSET.ZAN", "an old export");
  Session a, b;
  ASSERT_EQ(zanpro_test::StartZanpro(a, dir), State::kWaitingForKey) << a.error();
  ASSERT_EQ(zanpro_test::StartZanpro(b, dir), State::kWaitingForKey) << b.error();
  ASSERT_EQ(a.Keys("{DOWN}"), State::kWaitingForKey);
  const std::string a_browser = a.Screen();
  const std::string b_browser = b.Screen();
  ASSERT_EQ(a.Keys("{ENTER}"), State::kWaitingForKey);
  const std::string sunset = a.Screen();
  ASSERT_EQ(a.Keys("{F1}"), State::kWaitingForKey);
  ASSERT_EQ(a.Row(11, 26, 22), " *FILE ALREADY EXISTS*");

  ASSERT_EQ(b.Keys("{ENTER}"), State::kWaitingForKey);
  const std::string rainbow = b.Screen();
  ASSERT_NE(Diff(rainbow, sunset), "");
  ASSERT_EQ(b.Keys("{F1}x"), State::kWaitingForKey);
  EXPECT_EQ(Diff(b.Screen(), rainbow), "");
  ASSERT_EQ(b.Keys("q"), State::kWaitingForKey);
  EXPECT_EQ(Diff(b.Screen(), b_browser), "");

  ASSERT_EQ(a.Keys("yx"), State::kWaitingForKey);
  EXPECT_EQ(Diff(a.Screen(), sunset), "");
  EXPECT_EQ(dir.Read("SUNSET.ZAN"), zanpro_test::ConvertedAlone("zanc", sunset));
  EXPECT_EQ(dir.Read("RAINBOW.ZAN"), zanpro_test::ConvertedAlone("zanc", rainbow));
  ASSERT_EQ(a.Keys("q"), State::kWaitingForKey);
  EXPECT_EQ(Diff(a.Screen(), a_browser), "");

  // B ends first: it made no work file, so it deletes none of A's.
  ASSERT_EQ(b.Keys("{ESC}"), State::kExited);
  EXPECT_TRUE(dir.Exists("ZANMENU.DAT"));
  EXPECT_TRUE(dir.Exists("ZANSAVE.DAT"));
  ASSERT_EQ(a.Keys("{ESC}"), State::kExited);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"RAINBOW.ANS", "RAINBOW.ZAN", "SUNSET.ANS", "SUNSET.ZAN"}));
}

// In a shared folder, another user's SUNSET.ZAN (open to all) or a hard link
// OCEAN.ZAN to that user's file never receives the user's private export:
// the converter says nothing was saved, and their files stay theirs.
TEST(WorkFiles, AnotherUsersFileInASharedFolderNeverReceivesAnExport) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
  zanpro_test::CopySamples(dir, {"OCEAN.ANS", "SUNSET.ANS"});
  chmod((dir / "SUNSET.ANS").c_str(), 0600);
  const zantest::CommandResult planted = zantest::RunAsSecondUser(
      "umask 0; echo theirs > SUNSET.ZAN; echo theirs > THEIRS.TXT; ln THEIRS.TXT OCEAN.ZAN", dir.path());
  if (planted.exit_code == -1) GTEST_SKIP() << planted.err;
  ASSERT_EQ(planted.exit_code, 0) << planted.err;
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
  for (const char* keys : {"{HOME}{ENTER}", "{END}{ENTER}"}) {
    SCOPED_TRACE(keys);
    ASSERT_EQ(s.Keys(keys), State::kWaitingForKey);
    ASSERT_EQ(s.Keys("{F1}"), State::kWaitingForKey);
    EXPECT_EQ(s.Row(11, 26, 22), " *FILE ALREADY EXISTS*");
    ASSERT_EQ(s.Keys("y"), State::kWaitingForKey);
    EXPECT_EQ(s.Row(11, 26, 23), " *ERROR* Nothing Saved ") << "the refusal is shown";
    ASSERT_EQ(s.Keys("xq"), State::kWaitingForKey);
  }
  ASSERT_EQ(s.Keys("{ESC}"), State::kExited);
  for (const char* name : {"SUNSET.ZAN", "OCEAN.ZAN", "THEIRS.TXT"}) {
    struct stat st {};
    ASSERT_EQ(stat((dir / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_uid, 65534u) << name;
    EXPECT_EQ(dir.Read(name), "theirs\n") << name;
  }
}

}  // namespace
