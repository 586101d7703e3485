// A failed export never destroys the file it was to replace, and the count
// box says that nothing was saved: program tests of zanc and zanclong.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "converter/converter_test_support.h"
#include "testing/session_support.h"

namespace {

using convtest::kToken;
using convtest::Repeat;
using convtest::Screen;

const std::string kOld = "the old export, which must survive\r\n";
const std::string kNothingSaved = " *ERROR* Nothing Saved ";

// A screen whose export is long (a colour code in every cell): some 26 KB.
Screen LongExportScreen() {
  Screen s('#', 0x07);
  for (int i = 0; i < convtest::kCells; ++i) s.Set(i, '#', static_cast<std::uint8_t>(i % 2 == 0 ? 0x9E : 0x1F));
  return s;
}

void ExpectNothingSavedBox(const convtest::RunResult& run) {
  ASSERT_EQ(run.screen.size(), 4002u);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.Row(10, 25, 25), "\xC9" + Repeat(23, '\xCD') + "\xBB");
  EXPECT_EQ(run.Row(11, 25, 25), "\xBA" + kNothingSaved + "\xBA");
  EXPECT_EQ(run.Row(12, 25, 25), "\xC8" + Repeat(23, '\xCD') + "\xBC");
  // In the box's colours: the word in the count's white, the rest in the
  // label's yellow, all on cyan.
  for (int col = 25; col <= 49; ++col) {
    EXPECT_EQ(run.Attr(11, col), col >= 27 && col <= 33 ? 0x3F : 0x3E) << col;
  }
  EXPECT_EQ(run.CursorRow(), 11);
  EXPECT_EQ(run.CursorColumn(), 31);
}

struct Refused {
  const char* name;
  std::string path;
  void (*setup)(const zantest::TempDir&);
};

void NoSetup(const zantest::TempDir&) {}
void OldFile(const zantest::TempDir& d) { d.Write("OUT.ZAN", kOld); }
void ReadOnlyOldFile(const zantest::TempDir& d) { d.Write("OUT.ZAN", kOld, 0444); }
void DirectoryOfThatName(const zantest::TempDir& d) { d.MakeDirectory("OUT.ZAN"); }
void SubDirectory(const zantest::TempDir& d) { d.MakeDirectory("SUB"); }
void DanglingLink(const zantest::TempDir& d) { symlink("GONE.ZAN", (d / "OUT.ZAN").c_str()); }
void FifoOfThatName(const zantest::TempDir& d) { mkfifo((d / "OUT.ZAN").c_str(), 0644); }

TEST(ConverterOutputFailure, NothingIsSavedAndNothingIsDestroyed) {
  const Refused cases[] = {
      {"a read-only file keeps its bytes", "OUT.ZAN", ReadOnlyOldFile},
      {"a directory of that name", "OUT.ZAN", DirectoryOfThatName},
      {"a missing directory", "MISSING\\OUT.ZAN", OldFile},
      {"a wildcard *", "OUT*.ZAN", OldFile},
      {"a wildcard ?", "OU?.ZAN", OldFile},
      {"a forbidden character |", "OUT|.ZAN", OldFile},
      {"a forbidden character <", "OUT<.ZAN", OldFile},
      {"a forbidden character +", "OUT+.ZAN", OldFile},
      {"a wildcard in the directory", "S*\\OUT.ZAN", OldFile},
      {"a drive that is not there", "D:OUT.ZAN", OldFile},
      {"a path with no file name", "SUB\\", SubDirectory},
      {"a dangling link: nothing made where it points", "OUT.ZAN", DanglingLink},
      {"a fifo", "OUT.ZAN", FifoOfThatName},
      {"an empty path", "", NoSetup},
  };
  // A program's cases run at once, each in a thread and a folder of its own.
  for (const char* program : {"zanc", "zanclong"}) {
    std::vector<std::thread> runs;
    for (const Refused& c : cases) {
      runs.emplace_back([program, &c] {
        SCOPED_TRACE(std::string(program) + ": " + c.name);
        zantest::TempDir dir;
        c.setup(dir);
        std::vector<std::string> before = dir.List();
        convtest::RunResult run = convtest::RunZanrun(dir.path(), program, Screen(' ', 0x07).image(), {kToken + c.path});
        ExpectNothingSavedBox(run);
        EXPECT_EQ(dir.List(), before) << "no file made, none left behind";
        if (dir.Exists("OUT.ZAN") && c.setup != DirectoryOfThatName && c.setup != FifoOfThatName) {
          EXPECT_EQ(dir.Read("OUT.ZAN"), kOld);
        }
      });
    }
    for (std::thread& t : runs) t.join();
  }
}

TEST(ConverterOutputFailure, AGoodExportReplacesTheOldFileWhole) {
  for (const char* program : {"zanc", "zanclong"}) {
    SCOPED_TRACE(program);
    zantest::TempDir dir;
    // Longer than the new file: nothing of it may remain.
    dir.Write("OUT.ZAN", Repeat(20000, 'o'));
    // Someone's file under the first work name is never emptied.
    dir.Write("ZANTMP00.$$$", "not ours");
    dir.MakeDirectory("SUB");
    convtest::RunResult run = convtest::RunZanrun(dir.path(), program, Screen(' ', 0x07).image(), {kToken + "OUT.ZAN"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(dir.Read("OUT.ZAN").size(), std::string(program) == "zanc" ? 2006u + 36 * 3 : 24u * 79 + 85 + 50);
    EXPECT_EQ(dir.Read("OUT.ZAN").substr(0, 8), "\\no\\gy  ");
    EXPECT_EQ(dir.Read("ZANTMP00.$$$"), "not ours");
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"OUT.ZAN", "SUB", "ZANTMP00.$$$"}));

    // In a subdirectory, the work file stays beside the output.
    run = convtest::RunZanrun(dir.path(), program, Screen(' ', 0x07).image(), {kToken + "SUB\\OUT.ZAN"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(dir.Read("SUB/OUT.ZAN") == dir.Read("OUT.ZAN"));
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"OUT.ZAN", "SUB", "ZANTMP00.$$$"}));

    // DOS names match in any case: the host file in small letters is the
    // one replaced, not joined by a second.
    dir.MakeDirectory("LOW");
    dir.Write("LOW/out.zan", "old");
    run = convtest::RunZanrun(dir.path(), program, Screen(' ', 0x07).image(), {kToken + "LOW\\OUT.ZAN"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(zantest::ListFolder(dir / "LOW"), std::vector<std::string>{"out.zan"});
    EXPECT_TRUE(dir.Read("LOW/out.zan") == dir.Read("OUT.ZAN"));
  }
}

// Whatever stands under the work file's first name (a dangling link, a
// fifo) is passed over, and left as it was.
TEST(ConverterOutput, PlantedWorkNamesArePassedOver) {
  struct Case {
    const char* name;
    void (*plant)(const std::string& path);
  };
  const Case cases[] = {
      {"a dangling link", [](const std::string& p) { symlink("ELSEWHERE.ZAN", p.c_str()); }},
      {"a fifo", [](const std::string& p) { mkfifo(p.c_str(), 0644); }},
  };
  for (const char* program : {"zanc", "zanclong"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.name);
      zantest::TempDir dir;
      c.plant(dir / "ZANTMP00.$$$");
      convtest::RunResult run = convtest::RunZanrun(dir.path(), program, Screen(' ', 0x07).image(), {kToken + "OUT.ZAN"});
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(dir.Read("OUT.ZAN").substr(0, 8), "\\no\\gy  ");
      EXPECT_EQ(dir.List(), (std::vector<std::string>{"OUT.ZAN", "ZANTMP00.$$$"}));
      struct stat st {};
      ASSERT_EQ(lstat((dir / "ZANTMP00.$$$").c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode));
    }
  }
}

TEST(ConverterOutput, ALongFolderPathIsNoBarToTheWorkFile) {
  // A directory path of 72 characters leaves no room for a 12-character
  // work name in an 80-character DOS path; the work file is the machine's
  // own, named on the host, so the export is saved all the same.
  zantest::TempDir dir;
  std::string host = dir.path(), dos;
  for (int i = 0; i < 8; ++i) {
    std::string name = Repeat(8, static_cast<char>('A' + i));
    host += "/" + name;
    dos += name + "\\";
    mkdir(host.c_str(), 0755);
  }
  for (const char* program : {"zanc", "zanclong"}) {
    SCOPED_TRACE(program);
    convtest::RunResult run = convtest::RunZanrun(dir.path(), program, Screen(' ', 0x07).image(), {kToken + dos + "O"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.Row(11, 26, 12), "Lines Saved ");
    EXPECT_EQ(zantest::ReadFile(host + "/O").substr(0, 8), "\\no\\gy  ");
    EXPECT_EQ(zantest::ListFolder(host), std::vector<std::string>{"O"});
  }
}

// A small file system of its own, mounted in a mount namespace of this test
// process, so that the converter meets a full disk.
class ConverterFullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = dir_ / "DISK";
    dir_.MakeDirectory("DISK");
    if (unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no mount namespace: " << std::strerror(errno);
    // A private folder (a tmpfs root is 1777 by default): a second link there is the user's own.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("zantest", disk_.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
      GTEST_SKIP() << "cannot mount a small file system: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
  }

  // Fills the disk, then frees `free_bytes` of it again.
  void Fill(off_t free_bytes) {
    std::string filler = disk_ + "/FILLER";
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    char block[4096];
    std::memset(block, 'f', sizeof block);
    off_t size = 0;
    for (ssize_t n; (n = write(fd, block, sizeof block)) > 0;) size += n;
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_EQ(ftruncate(fd, size > free_bytes ? size - free_bytes : 0), 0);
    close(fd);
  }

  zantest::TempDir dir_;
  std::string disk_;
  bool mounted_ = false;
};

TEST_F(ConverterFullDisk, TheOldFileIsLeftIntact) {
  struct Case {
    const char* name;
    off_t free_bytes;
  };
  const Case cases[] = {{"no room at all", 0}, {"room for part of the file", 8192}};
  for (const char* program : {"zanc", "zanclong"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.name);
      std::string old_file = disk_ + "/OUT.ZAN";
      int fd = open(old_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, kOld.data(), kOld.size()), static_cast<ssize_t>(kOld.size()));
      close(fd);
      Fill(c.free_bytes);
      convtest::RunResult run =
          convtest::RunZanrun(disk_, program, LongExportScreen().image(), {kToken + "OUT.ZAN"});
      ExpectNothingSavedBox(run);
      EXPECT_EQ(zantest::ReadFile(old_file), kOld);
      EXPECT_EQ(zantest::ListFolder(disk_), (std::vector<std::string>{"FILLER", "OUT.ZAN"}));
      unlink((disk_ + "/FILLER").c_str());
    }
  }
  // With room again, the same export succeeds and replaces the old file.
  convtest::RunResult run = convtest::RunZanrun(disk_, "zanc", LongExportScreen().image(), {kToken + "OUT.ZAN"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_GT(zantest::ReadFile(disk_ + "/OUT.ZAN").size(), 20000u);
}

// A hard-linked file is rewritten in place, but only after a look at the
// free space: on a full disk it keeps its old text, in both of its names.
TEST_F(ConverterFullDisk, AHardLinkedFileIsLeftIntactWhenTheSpaceIsShort) {
  std::string old_file = disk_ + "/OUT.ZAN";
  int fd = open(old_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, kOld.data(), kOld.size()), static_cast<ssize_t>(kOld.size()));
  close(fd);
  ASSERT_EQ(link(old_file.c_str(), (disk_ + "/LINKED.ZAN").c_str()), 0);
  Fill(0);
  convtest::RunResult run = convtest::RunZanrun(disk_, "zanc", LongExportScreen().image(), {kToken + "OUT.ZAN"});
  ExpectNothingSavedBox(run);
  EXPECT_EQ(zantest::ReadFile(old_file), kOld);
  EXPECT_EQ(zantest::ReadFile(disk_ + "/LINKED.ZAN"), kOld);
  unlink((disk_ + "/FILLER").c_str());
  run = convtest::RunZanrun(disk_, "zanc", LongExportScreen().image(), {kToken + "OUT.ZAN"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_GT(zantest::ReadFile(disk_ + "/LINKED.ZAN").size(), 20000u) << "the link sees the new text";
}

}  // namespace
