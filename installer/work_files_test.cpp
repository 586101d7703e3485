// The installer's own files: the path test's probe never touches a file
// that was there, a destination with a blank installs (its name quoted in
// the copy batch),
// and a signal during the copies ends through the abort screen without a
// TEMP.BAT left behind.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "installer/zaninst_fixture.h"

namespace zaninst_test {
namespace {

struct Standing {
  const char* what;
  void (*make)(const TempDir& dir);
};

TEST(PathTest, TouchesNoFileThatWasThere) {
  const Standing cases[] = {
      {"the user's TEST.000", [](const TempDir& d) { d.Write("DIST/OUT/TEST.000", "the user's own"); }},
      {"a read-only TEST.000", [](const TempDir& d) { d.Write("DIST/OUT/TEST.000", "the user's own", 0444); }},
      {"TEST.000 a link to the user's file",
       [](const TempDir& d) {
         d.Write("DIST/OUT/MINE.TXT", "the user's own");
         symlink("MINE.TXT", (d / "DIST/OUT/TEST.000").c_str());
       }},
      {"TEST.000 and TEST.001",
       [](const TempDir& d) {
         d.Write("DIST/OUT/TEST.000", "the user's own");
         d.Write("DIST/OUT/TEST.001", "the user's own");
       }},
  };
  for (const Standing& c : cases) {
    SCOPED_TRACE(c.what);
    InstallRun run;
    run.dir.MakeDirectory("DIST/OUT");
    run.Dist("ZANPRO.DO_", "manual");
    c.make(run.dir);
    std::vector<std::string> before = zantest::ListFolder(run.dir / "DIST/OUT");
    struct stat st_before {};
    lstat((run.dir / "DIST/OUT/TEST.000").c_str(), &st_before);
    run.Start();
    Session& s = run.session;
    ASSERT_EQ(s.Keys("OUT{ENTER}"), Session::State::kWaitingForKey);
    EXPECT_EQ(s.Row(6, 6, 30), "ZANPRO v2.6 is now installed o") << "the path test passed";
    before.push_back("ZANPRO.DOC");
    std::sort(before.begin(), before.end());
    EXPECT_EQ(zantest::ListFolder(run.dir / "DIST/OUT"), before);
    EXPECT_EQ(run.dir.Read("DIST/OUT/TEST.000"), "the user's own");
    struct stat st_after {};
    ASSERT_EQ(lstat((run.dir / "DIST/OUT/TEST.000").c_str(), &st_after), 0);
    EXPECT_EQ(st_after.st_ino, st_before.st_ino);
    EXPECT_EQ(st_after.st_mode, st_before.st_mode);
    EXPECT_EQ(s.Keys("{ENTER}"), Session::State::kExited);
  }
}

TEST(PathTest, ADestinationWithABlankInstalls) {
  InstallRun run;
  run.dir.MakeDirectory("DIST/MY ART");
  run.Dist("ZANPRO.DO_", "manual");
  run.Start({.map_drive_c = true});
  Session& s = run.session;
  ASSERT_EQ(s.Keys("MY ART{ENTER}"), Session::State::kWaitingForKey);
  EXPECT_EQ(s.Row(6, 6, 30), "ZANPRO v2.6 is now installed o");
  EXPECT_EQ(run.Kept(1), "@ECHO OFF\r\n@COPY ZANPRO.DO_ \"MY ART\\ZANPRO.DOC\" >nul\r\n");
  EXPECT_EQ(zantest::ListFolder(run.dir / "DIST/MY ART"), std::vector<std::string>{"ZANPRO.DOC"});
  EXPECT_EQ(run.dir.Read("DIST/MY ART/ZANPRO.DOC"), "manual");
  EXPECT_EQ(s.Keys("{ENTER}"), Session::State::kExited);
  EXPECT_FALSE(run.dir.Exists("DIST/TEMP.BAT"));
}

// The command interpreter behind the stand-in sends SIGTERM to the
// installer while the first copy runs: the installer passes it on to the
// copy, ends through the abort screen when the copy is over, before the
// second one, and then by the signal. (Ctrl-C takes the same way, but a
// stand-in is a foreign program, which owns Ctrl-C while it runs.)
TEST(CopyStage, ASignalDuringTheCopiesEndsThroughTheAbortScreen) {
  InstallRun run;
  run.dir.MakeDirectory("DIST/OUT");
  run.Dist("A.DO_", "aaaa");
  run.Dist("B.NE_", "bbbb");
  run.dir.Write("behind.sh", "#!/bin/sh\nkill -TERM $PPID\nexec \"$ZANCOM\" \"$@\"\n", 0755);
  run.Start({.map_drive_c = true, .command_behind = run.dir / "behind.sh"});
  Session& s = run.session;
  ASSERT_EQ(s.Keys("OUT{ENTER}"), Session::State::kExited);
  EXPECT_EQ(s.exit_code(), 128 + SIGTERM);
  EXPECT_EQ(s.Line(0), "ZANPRO Installation Aborted.");
  EXPECT_FALSE(run.dir.Exists("DIST/TEMP.BAT"));
  // The first copy may have ended with the signal passed on before it began.
  EXPECT_LE(zantest::ListFolder(run.dir / "DIST/OUT").size(), 1u) << "the second file is not copied";
  EXPECT_FALSE(run.KeptExists(2));
}

// Keys from a pipe go through the key decoder as a terminal's do: an ESC
// typed together with the Enter that ends the prompt is held for a moment
// (it could start a key sequence), and is still seen before the first copy.
TEST(CopyStage, AnEscTypedWithTheEnterCopiesNothing) {
  InstallRun run;
  run.dir.MakeDirectory("DIST/OUT");
  for (char c = 'A'; c < 'A' + 12; ++c) run.Dist(std::string(1, c) + ".DO_", "a file");
  // Its input stays open, as a terminal's does. Until it ends; a run that
  // copies on waits at its closing screen, and is ended after a while. It
  // runs as the suite's child (the loader's tail): from a shell, a program
  // of the full screen wants a terminal.
  const zantest::CommandResult r =
      zantest::RunCommand({"zaninst"}, {.directory = run.dir / "DIST", .input = "OUT\r\x1b",
                                        .env = {"ZANRT_TAIL="}, .timeout_s = 20, .hold_input_open = true});
  const int status = r.wait_status;
  const std::string& shown = r.out;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(shown.find("ZANPRO Installation Aborted."), std::string::npos) << shown;
  EXPECT_TRUE(zantest::ListFolder(run.dir / "DIST/OUT").empty())
      << zantest::ListFolder(run.dir / "DIST/OUT").size() << " copied";
  EXPECT_FALSE(run.dir.Exists("DIST/TEMP.BAT"));
}

}  // namespace
}  // namespace zaninst_test
