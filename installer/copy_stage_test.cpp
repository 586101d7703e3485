// The copy stage: the extension table and the progress display as routines,
// then real runs of zaninst with the real command interpreter: the status
// line and progress of every pass, the ESC check, the 20-name limit, and
// copies that fail.
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>

#include <cstdlib>

#include "installer/installer.h"
#include "installer/zaninst_fixture.h"
#include "machine/session/console_segment.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace zaninst_test {
namespace {

constexpr std::uint8_t kBlock = 0xDB;

std::string Batch(const std::string& name, const std::string& destination_name) {
  return "@ECHO OFF\r\n@COPY " + name + " " + destination_name + " >nul\r\n";
}

// The bar on row 14 and the percentage on row 15 as ShowProgress leaves them
// after `cells` cells; no percentage yet when cells is 0.
void ExpectProgress(Session& s, int cells) {
  for (int c = 0; c < 20; ++c) {
    SCOPED_TRACE("bar cell " + std::to_string(c));
    EXPECT_EQ(s.Char(14, 30 + c), kBlock);
    EXPECT_EQ(s.Attr(14, 30 + c), c < cells ? 0x39 : 0x38);
  }
  if (cells == 0) {
    EXPECT_EQ(s.Row(15, 35, 7), Repeat(' ', 7));
    EXPECT_TRUE(AllAttr(s, 15, 35, 41, 0x3B));
    return;
  }
  std::string number = std::to_string(cells * 5);
  EXPECT_EQ(s.Row(15, 35, 7), Repeat(' ', 6 - static_cast<int>(number.size())) + number + "%");
  EXPECT_TRUE(AllAttr(s, 15, 35, 41, 0x30));
}

void ExpectStatusLine(Session& s, const std::string& shown_name) {
  EXPECT_EQ(s.Row(12, 23, 11), "Installing ");
  EXPECT_TRUE(AllAttr(s, 12, 23, 33, 0x3E));
  int length = static_cast<int>(shown_name.size()) + 6;
  EXPECT_EQ(s.Row(12, 34, length), shown_name + "      ");
  EXPECT_TRUE(AllAttr(s, 12, 34, 34 + length - 1, 0x3B));
}

// The closing box's message rows 6 to 8, each followed by blanks up to the box edge.
void ExpectClosingLines(Session& s, const std::string& row6, const std::string& row7, const std::string& row8) {
  const std::string* lines[] = {&row6, &row7, &row8};
  for (int k = 0; k < 3; ++k) {
    int row = 6 + k;
    const std::string& text = *lines[k];
    int end = 6 + static_cast<int>(text.size());
    EXPECT_EQ(s.Row(row, 6, static_cast<int>(text.size())), text) << "row " << row;
    EXPECT_EQ(s.Row(row, end, 76 - end), Repeat(' ', 76 - end)) << "row " << row;
    EXPECT_TRUE(AllAttr(s, row, 6, end - 1, 0x3F)) << "row " << row;
  }
}

const std::string kInstalled6 = "ZANPRO v2.6 is now installed onto your system. Please read";
const std::string kInstalled7 = "the included documentation files for complete instructions";
const std::string kInstalled8 = "on how to use ZANPro.";

std::string FailedLine6(int n) {
  return "ZANPRO v2.6 could not be fully installed: " + std::to_string(n) + " file(s) could not be";
}
const std::string kFailed7 = "copied. Please check the destination (free space, write access)";
const std::string kFailed8 = "and run the installation again.";

// --- The routines, in this process on a console segment of its own. --------

class Routines : public ::testing::Test {
 protected:
  // Joining a segment keeps the test's own terminal out of it.
  static machine::ConsoleSegment& Segment() {
    static machine::ConsoleSegment segment = machine::ConsoleSegment::Create();
    return segment;
  }
  static void SetUpTestSuite() {
    ASSERT_TRUE(Segment().ok());
    setenv("ZANRT_CONSOLE", std::to_string(Segment().fd()).c_str(), 1);
    static char program[] = "zan";
    static char* argv[] = {program, nullptr};
    StartProgram(1, argv);
  }
  static std::string Row(int row, int column, int count) {
    std::string s;
    for (int c = column; c < column + count; ++c) {
      std::uint8_t ch = 0, attribute = 0;
      ReadScreenCell(row, c, ch, attribute);
      s += static_cast<char>(ch);
    }
    return s;
  }
  static std::uint8_t Attr(int row, int column) {
    std::uint8_t ch = 0, attribute = 0;
    ReadScreenCell(row, column, ch, attribute);
    return attribute;
  }
};

TEST_F(Routines, ExtensionTableGivesTheInstalledExtension) {
  struct Case {
    const char* packed;
    const char* installed;
  };
  const Case cases[] = {
      {"DO_", "DOC"}, {"NE_", "NEW"}, {"EX_", "EXE"}, {"DI_", "DIZ"}, {"AN_", "ANS"}, {"ZA_", "ZAN"},
      // Exact comparison: DOS gives the names in capitals.
      {"do_", "do_"},
      // No row: the file keeps its own extension.
      {"XY_", "XY_"}, {"CO_", "CO_"},
  };
  for (const Case& c : cases) EXPECT_EQ(InstalledExtension(c.packed), Text(c.installed)) << c.packed;
}

TEST_F(Routines, ShowProgressRoundsDownToWholeCells) {
  struct Case {
    int i, count, cells;
  };
  const Case cases[] = {
      {1, 1, 20},                                // one file: full bar at once
      {1, 3, 6},   {2, 3, 13},  {3, 3, 20},      // 33 and 66 per cent shown as 30 and 65
      {1, 20, 1},  {7, 20, 7},  {19, 20, 19}, {20, 20, 20},
      {1, 7, 2},   {6, 7, 17},                   // 14 and 85 per cent
      {1, 19, 1},  {18, 19, 18},                 // 5.2 and 94.7 per cent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.i) + " of " + std::to_string(c.count));
    ClearScreen();
    ShowProgress(c.i, c.count);
    EXPECT_EQ(Row(14, 30, c.cells), Repeat(kBlock, c.cells));
    for (int k = 0; k < c.cells; ++k) EXPECT_EQ(Attr(14, 30 + k), 0x39);
    // The cells beyond are not touched: they keep whatever the bar had.
    EXPECT_EQ(Row(14, 30 + c.cells, 20 - c.cells), Repeat(' ', 20 - c.cells));
    std::string number = std::to_string(c.cells * 5);
    EXPECT_EQ(Row(15, 35, 7), Repeat(' ', 6 - static_cast<int>(number.size())) + number + "%");
    for (int k = 35; k <= 41; ++k) EXPECT_EQ(Attr(15, k), 0x30);
    EXPECT_EQ(Segment()->cursor_row, 15);
    EXPECT_EQ(Segment()->cursor_column, 42);
  }
}

// --- Runs of zaninst. ---------------------------------------------------------

TEST(CopyStage, EachPassShowsItsFileAndTheProgressSoFar) {
  InstallRun run;
  run.dir.MakeDirectory("ART");
  const std::vector<std::pair<std::string, std::string>> files = {
      {"LONGNAME.DO_", "LONGNAME.DOC"}, {"SHORT.NE_", "SHORT.NEW"}, {"TINY.AN_", "TINY.ANS"}};
  for (const auto& f : files) run.Dist(f.first, "bytes of " + f.first + "\r\n\x1a tail");
  // The program never waits for a key before the closing screen: it is held at the gate.
  run.Start({.map_drive_c = true, .gate = true, .type_ahead = "C:\\ART{ENTER}"});
  Session& s = run.session;

  const int cells_before[] = {0, 6, 13};  // 30 and 65 per cent after the first two of three
  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    ASSERT_EQ(run.gate->WaitForPass(), pass);
    const auto& [name, installed] = files[static_cast<std::size_t>(pass - 1)];
    EXPECT_EQ(s.Row(8, 9, 62), "Installing Application Now. Press [ESC] to abort installation.");
    EXPECT_TRUE(AllAttr(s, 8, 9, 70, 0x3F));
    EXPECT_EQ(s.Row(14, 15, 6), "Status");
    EXPECT_TRUE(AllAttr(s, 14, 15, 20, 0x3E));
    ExpectStatusLine(s, installed);
    ExpectProgress(s, cells_before[pass - 1]);
    EXPECT_EQ(run.Kept(pass), Batch(name, "C:\\ART\\" + installed));
    run.gate->Release();
  }
  ASSERT_EQ(s.WaitIdle(), Session::State::kWaitingForKey);
  for (const auto& f : files) EXPECT_EQ(run.dir.Read("ART/" + f.second), run.dir.Read("DIST/" + f.first));
  ExpectClosingLines(s, kInstalled6, kInstalled7, kInstalled8);
  EXPECT_EQ(s.Keys("{ENTER}"), Session::State::kExited);
  EXPECT_EQ(s.exit_code(), 0);
  EXPECT_FALSE(run.dir.Exists("DIST/TEMP.BAT"));
  EXPECT_FALSE(run.dir.Exists("ART/TEST.000"));
}

TEST(CopyStage, AtMostTwentyFilesEachAddingOneCell) {
  InstallRun run;
  run.dir.MakeDirectory("OUT");
  auto name = [](int k) { return std::string("F") + (k < 10 ? "0" : "") + std::to_string(k); };
  for (int k = 1; k <= 21; ++k) run.Dist(name(k) + ".AN_", "picture " + std::to_string(k));
  run.Start({.map_drive_c = true, .gate = true, .type_ahead = "C:\\OUT\\{ENTER}"});
  Session& s = run.session;
  for (int pass = 1; pass <= 20; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    ASSERT_EQ(run.gate->WaitForPass(), pass);
    ExpectStatusLine(s, name(pass) + ".ANS");
    ExpectProgress(s, pass - 1);
    run.gate->Release();
  }
  ASSERT_EQ(s.WaitIdle(), Session::State::kWaitingForKey);
  EXPECT_FALSE(run.KeptExists(21));
  std::vector<std::string> expected;
  for (int k = 1; k <= 20; ++k) expected.push_back(name(k) + ".ANS");
  EXPECT_EQ(zantest::ListFolder(run.dir / "OUT"), expected);
  ExpectClosingLines(s, kInstalled6, kInstalled7, kInstalled8);
}

TEST(CopyStage, EscBeforeTheFirstCopyEndsWithNothingCopied) {
  InstallRun run;
  run.dir.MakeDirectory("DIST/OUT");
  run.Dist("ZANPRO.DO_", "manual");
  run.Dist("WHATS.NE_", "news");
  // Enter and ESC are both waiting when the prompt ends: the first pass sees ESC.
  run.Start({.map_drive_c = true, .type_ahead = "OUT{ENTER}{ESC}"});
  Session& s = run.session;
  ASSERT_EQ(s.WaitIdle(), Session::State::kExited);
  EXPECT_EQ(s.exit_code(), 0);
  EXPECT_EQ(s.Line(0), "ZANPRO Installation Aborted.");
  EXPECT_TRUE(AllAttr(s, 0, 0, 27, 0x07));
  for (int row = 1; row < 25; ++row) EXPECT_EQ(s.Line(row), "") << row;
  EXPECT_FALSE(run.KeptExists(1)) << "no batch was run";
  EXPECT_FALSE(run.dir.Exists("DIST/TEMP.BAT"));
  EXPECT_TRUE(zantest::ListFolder(run.dir / "DIST/OUT").empty());
}

TEST(CopyStage, KeysTypedAheadAreTakenOnePerPass) {
  InstallRun run;
  run.dir.MakeDirectory("DIST/OUT");
  for (const char* f : {"A.DO_", "B.DO_", "C.DO_", "D.DO_"}) run.Dist(f, f);
  run.Start({.map_drive_c = true, .type_ahead = "OUT{ENTER}ab{ESC}"});
  Session& s = run.session;
  ASSERT_EQ(s.WaitIdle(), Session::State::kExited);
  EXPECT_EQ(s.Line(0), "ZANPRO Installation Aborted.");
  // a and b were used up by the first two passes, ESC by the third.
  EXPECT_TRUE(run.dir.Exists("DIST/OUT/A.DOC"));
  EXPECT_TRUE(run.dir.Exists("DIST/OUT/B.DOC"));
  EXPECT_FALSE(run.dir.Exists("DIST/OUT/C.DOC"));
  EXPECT_TRUE(run.KeptExists(2));
  EXPECT_FALSE(run.KeptExists(3));
  EXPECT_FALSE(run.dir.Exists("DIST/TEMP.BAT"));
}

TEST(CopyStage, UnknownPackedExtensionKeepsItsOwnName) {
  InstallRun run;
  run.dir.MakeDirectory("DIST/OUT");
  run.Dist("A.DO_", "a");
  run.Dist("B.XY_", "b");  // after a known one: must not borrow DOC
  run.Start();
  Session& s = run.session;
  ASSERT_EQ(s.Keys("OUT{ENTER}"), Session::State::kWaitingForKey);
  EXPECT_EQ(zantest::ListFolder(run.dir / "DIST/OUT"), (std::vector<std::string>{"A.DOC", "B.XY_"}));
  EXPECT_EQ(run.dir.Read("DIST/OUT/B.XY_"), "b");
  ExpectClosingLines(s, kInstalled6, kInstalled7, kInstalled8);
}

TEST(CopyStage, NoDistributionFilesRunsNoBatch) {
  InstallRun run;
  run.dir.MakeDirectory("DIST/OUT");
  run.Dist("README.TXT", "not a distribution file");
  run.Start({.map_drive_c = true});
  Session& s = run.session;
  ASSERT_EQ(s.Keys("OUT{ENTER}"), Session::State::kWaitingForKey);
  EXPECT_FALSE(run.KeptExists(1));
  EXPECT_TRUE(zantest::ListFolder(run.dir / "DIST/OUT").empty());
  ExpectClosingLines(s, kInstalled6, kInstalled7, kInstalled8);
  EXPECT_EQ(s.Keys("{ENTER}"), Session::State::kExited);
  EXPECT_FALSE(run.dir.Exists("DIST/TEMP.BAT"));
}

// --- Copies that fail. ----------------------------------------------------------

// Makes a file immutable for as long as it lives: root writes to read-only
// files, so a read-only destination needs the file system's help.
class Immutable {
 public:
  explicit Immutable(const std::string& path) : path_(path) { ok_ = Set(true); }
  ~Immutable() {
    if (ok_) Set(false);
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool ok() const { return ok_; }

 private:
  bool Set(bool on) {
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
  }
  std::string path_;
  bool ok_ = false;
};

TEST(CopyStage, ReadOnlyDestinationFileIsReportedAsNotCopied) {
  InstallRun run;
  run.dir.MakeDirectory("DIST/OUT");
  run.Dist("ZANPRO.DO_", std::string(300, 'm'));
  run.Dist("WHATS.NE_", "news");
  run.dir.Write("DIST/OUT/ZANPRO.DOC", "old manual", 0444);
  std::unique_ptr<Immutable> immutable;
  if (geteuid() == 0) {
    immutable = std::make_unique<Immutable>(run.dir / "DIST/OUT/ZANPRO.DOC");
    if (!immutable->ok()) GTEST_SKIP() << "root ignores 0444 and this file system cannot make a file immutable";
  }
  run.Start();
  Session& s = run.session;
  ASSERT_EQ(s.Keys("OUT{ENTER}"), Session::State::kWaitingForKey);
  EXPECT_EQ(run.dir.Read("DIST/OUT/ZANPRO.DOC"), "old manual");
  EXPECT_EQ(run.dir.Read("DIST/OUT/WHATS.NEW"), "news");
  ExpectClosingLines(s, FailedLine6(1), kFailed7, kFailed8);
  EXPECT_EQ(s.Row(16, 6, 33), "                    Press [Enter]");
  EXPECT_EQ(s.Keys("{ENTER}"), Session::State::kExited);
  EXPECT_EQ(s.exit_code(), 0);
  EXPECT_FALSE(run.dir.Exists("DIST/TEMP.BAT"));
}

// The two signs of a failed copy, each on its own: the interpreter's exit
// code, and the destination file missing or of another size.
TEST(CopyStage, AFailedCopyIsToldByTheExitCodeOrByTheFile) {
  struct Case {
    const char* name;
    const char* script;  // run by the stand-in with " /c TEMP.BAT"; $ZANCOM is the real one
    int failed;
  };
  const Case cases[] = {
      {"copies, then says it failed", "\"$ZANCOM\" \"$@\"\nexit 1\n", 2},
      {"says it copied, copies nothing", "exit 0\n", 2},
      {"copies one file short", "\"$ZANCOM\" \"$@\"\nfor f in OUT/B.*; do [ -e \"$f\" ] && : > \"$f\"; done\nexit 0\n", 1},
      {"copies", "exec \"$ZANCOM\" \"$@\"\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallRun run;
    run.dir.MakeDirectory("DIST/OUT");
    run.Dist("A.DO_", "aaaa");
    run.Dist("B.NE_", "bbbb");
    run.dir.Write("behind.sh", std::string("#!/bin/sh\n") + c.script, 0755);
    run.Start({.map_drive_c = true, .command_behind = run.dir / "behind.sh"});
    Session& s = run.session;
    ASSERT_EQ(s.Keys("OUT{ENTER}"), Session::State::kWaitingForKey);
    if (c.failed == 0) {
      ExpectClosingLines(s, kInstalled6, kInstalled7, kInstalled8);
    } else {
      ExpectClosingLines(s, FailedLine6(c.failed), kFailed7, kFailed8);
    }
  }
}

// A small file system of its own, unmounted at the end.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& path) : path_(path) {
    ok_ = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallDisk() {
    if (ok_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
};

TEST(CopyStage, FullDiskIsReportedAsNotCopied) {
  InstallRun run;
  run.dir.MakeDirectory("DIST/FULL");
  SmallDisk disk(run.dir / "DIST/FULL");
  if (!disk.ok()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  run.Dist("ABOUT.NE_", "fits");  // copied first, while there is room
  std::string big;
  for (int k = 0; k < 256 * 1024; ++k) big += static_cast<char>('a' + k % 26);
  run.Dist("BIG.EX_", big);
  run.Start();
  Session& s = run.session;
  ASSERT_EQ(s.Keys("FULL{ENTER}"), Session::State::kWaitingForKey);
  EXPECT_EQ(run.dir.Read("DIST/FULL/ABOUT.NEW"), "fits");
  EXPECT_LT(run.dir.Read("DIST/FULL/BIG.EXE").size(), big.size());
  ExpectClosingLines(s, FailedLine6(1), kFailed7, kFailed8);
  EXPECT_EQ(s.Keys("{ENTER}"), Session::State::kExited);
  EXPECT_FALSE(run.dir.Exists("DIST/TEMP.BAT"));
}

}  // namespace
}  // namespace zaninst_test
