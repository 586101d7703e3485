// Work files and whole-file replacement: planted links, pipes and other
// people's files are never written, another session's work file (a second
// DosFiles here: its locks conflict as another process's do) is left alone,
// and a replaced file keeps what it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "machine/disk/dos_files.h"
#include "machine/disk/dos_test_fixture.h"
#include "testing/run_command.h"

namespace machine {
namespace {

constexpr uid_t kOtherUser = 65534;
constexpr const char* kMine = "the user's own text";

bool Exists(const dostest::Folder& f, const char* name) {
  struct stat st {};
  return lstat((f / name).c_str(), &st) == 0;
}

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

class WorkFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    ASSERT_TRUE(here_.ok());
    folder_.Write("MINE.TXT", kMine);
  }
  std::string At(const char* name) const { return folder_ / name; }
  bool IsLink(const char* name) const {
    struct stat st {};
    return lstat(At(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  ino_t Inode(const char* name) const {
    struct stat st {};
    return lstat(At(name).c_str(), &st) == 0 ? st.st_ino : 0;
  }
  DosError WriteWork(DosFiles& files, const char* name, const std::string& text) {
    DosHandle h = 0;
    DosError e = files.CreateWork(name, h);
    if (e != DosError::kNone) return e;
    std::size_t n = 0;
    files.Write(h, Bytes(text), text.size(), n);
    return files.Close(h);
  }

  dostest::Folder folder_;
  dostest::InDirectory here_{folder_.path()};
  Drives drives_{"/"};
  DosFiles files_{drives_};
};

// A folder of one case, the current directory while it lasts, with a file
// of the user's in it.
struct CaseFolder {
  CaseFolder() { folder.Write("MINE.TXT", kMine); }
  dostest::Folder folder;
  dostest::InDirectory here{folder.path()};
};

struct Planted {
  const char* what;
  std::function<void(const dostest::Folder&)> plant;
  bool regular = false;  // a regular file: may be read, never written
};

// What someone who can write to the folder may leave under a work file's name.
const Planted kPlanted[] = {
    {"a link to a file of the user", [](const dostest::Folder& f) { symlink("MINE.TXT", (f / "WORK.DAT").c_str()); }},
    {"a dangling link", [](const dostest::Folder& f) { symlink("GONE.TXT", (f / "WORK.DAT").c_str()); }},
    {"a fifo", [](const dostest::Folder& f) { mkfifo((f / "WORK.DAT").c_str(), 0666); }},
    {"a directory", [](const dostest::Folder& f) { f.MakeDirectory("WORK.DAT"); }},
    {"a hard link to a file of the user", [](const dostest::Folder& f) { link((f / "MINE.TXT").c_str(), (f / "WORK.DAT").c_str()); },
     true},
    {"someone else's file",
     [](const dostest::Folder& f) {
       f.Write("WORK.DAT", "theirs");
       (void)!chown((f / "WORK.DAT").c_str(), kOtherUser, kOtherUser);
     },
     true},
    {"a read-only file", [](const dostest::Folder& f) { f.Write("WORK.DAT", "kept", 0444); }, true},
};

TEST_F(WorkFilesTest, PlantedEntriesAreNeverWrittenNorFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "someone else's file needs root to plant";
  for (const Planted& p : kPlanted) {
    SCOPED_TRACE(p.what);
    CaseFolder fresh;
    const dostest::Folder& folder = fresh.folder;
    p.plant(folder);
    const std::vector<std::string> before = folder.List();
    DosFiles files(drives_);
    DosHandle h = 0;
    EXPECT_EQ(files.CreateWork("WORK.DAT", h), DosError::kAccessDenied);
    EXPECT_EQ(files.CreateNew("WORK.DAT", h), DosError::kFileExists);
    if (!p.regular) {
      EXPECT_NE(files.OpenWork("WORK.DAT", h), DosError::kNone) << "no read through a link or from a fifo";
    }
    EXPECT_NE(files.DeleteWork("WORK.DAT", true), DosError::kNone);
    EXPECT_EQ(folder.List(), before) << "nothing made where a link points, nothing deleted";
    EXPECT_EQ(dostest::ReadHostFile(folder / "MINE.TXT"), kMine);
  }
}

// A file of a work file's name that this program did not make may be the
// user's own: it is never emptied, taken over or deleted as a work file.
TEST_F(WorkFilesTest, AFileOfAWorkFilesNameThatTheProgramDidNotMakeIsLeftAlone) {
  folder_.Write("ZANMENU.DAT", std::string(5000, 'o'));
  DosHandle h = 0;
  EXPECT_EQ(files_.CreateWork("ZANMENU.DAT", h), DosError::kFileExists);
  EXPECT_EQ(files_.CreateWork("zanmenu.dat", h), DosError::kFileExists);
  EXPECT_EQ(files_.DeleteWork("ZANMENU.DAT"), DosError::kAccessDenied);
  EXPECT_EQ(dostest::ReadHostFile(At("ZANMENU.DAT")), std::string(5000, 'o'));
  // One it made is its own to empty and delete, again and again.
  ASSERT_EQ(WriteWork(files_, "ZANSAVE.DAT", "new"), DosError::kNone);
  ASSERT_EQ(WriteWork(files_, "zansave.dat", "newer"), DosError::kNone);
  EXPECT_EQ(dostest::ReadHostFile(At("ZANSAVE.DAT")), "newer");
  EXPECT_EQ(files_.DeleteWork("ZANSAVE.DAT"), DosError::kNone);
  EXPECT_FALSE(Exists(folder_, "ZANSAVE.DAT"));
}

TEST_F(WorkFilesTest, AnotherSessionsWorkFileIsLeftAlone) {
  DosFiles other(drives_);
  ASSERT_EQ(WriteWork(files_, "ZANMENU.DAT", "A's screen"), DosError::kNone);
  DosHandle h = 0;
  EXPECT_EQ(other.CreateWork("ZANMENU.DAT", h), DosError::kSharingViolation);
  EXPECT_EQ(other.DeleteWork("ZANMENU.DAT"), DosError::kAccessDenied) << "not made by it";
  EXPECT_EQ(other.DeleteWork("ZANMENU.DAT", true), DosError::kSharingViolation) << "stale only when unlocked";
  EXPECT_EQ(dostest::ReadHostFile(At("ZANMENU.DAT")), "A's screen");
  // Its own program writes it again and again; once it is gone the other may make one.
  EXPECT_EQ(WriteWork(files_, "ZANMENU.DAT", "A again"), DosError::kNone);
  EXPECT_EQ(files_.DeleteWork("ZANMENU.DAT"), DosError::kNone);
  EXPECT_EQ(WriteWork(other, "ZANMENU.DAT", "B's screen"), DosError::kNone);
  EXPECT_EQ(dostest::ReadHostFile(At("ZANMENU.DAT")), "B's screen");
}

TEST_F(WorkFilesTest, AWorkFileSwappedForALinkIsNoLongerOurs) {
  ASSERT_EQ(WriteWork(files_, "ZANSAVE.DAT", "ours"), DosError::kNone);
  ASSERT_EQ(unlink(At("ZANSAVE.DAT").c_str()), 0);
  ASSERT_EQ(symlink("MINE.TXT", At("ZANSAVE.DAT").c_str()), 0);
  EXPECT_EQ(WriteWork(files_, "ZANSAVE.DAT", "screen"), DosError::kAccessDenied);
  EXPECT_NE(files_.DeleteWork("ZANSAVE.DAT"), DosError::kNone);
  EXPECT_TRUE(IsLink("ZANSAVE.DAT"));
  EXPECT_EQ(dostest::ReadHostFile(At("MINE.TXT")), kMine);
}

TEST_F(WorkFilesTest, TemporaryFilesGoWithTheProgram) {
  {
    DosFiles program(drives_);
    DosHandle h = 0;
    ASSERT_EQ(program.CreateNew("~ZC00001.TMP", h), DosError::kNone);
    ASSERT_EQ(program.CreateWork("TEMP.BAT", h), DosError::kNone);
    ASSERT_EQ(program.CreateNew("TEST.000", h), DosError::kNone);
    ASSERT_EQ(program.Rename("TEST.000", "KEPT.TXT"), DosError::kNone);
  }
  EXPECT_FALSE(Exists(folder_, "~ZC00001.TMP"));
  EXPECT_TRUE(Exists(folder_, "TEMP.BAT")) << "a work file stays for its program to delete";
  EXPECT_TRUE(Exists(folder_, "KEPT.TXT")) << "renamed to a name of its own: no longer temporary";
}

// ---------------------------------------------------------------------------
// Whole-file replacement.

struct Replaced {
  const char* what;
  std::function<void(const dostest::Folder&)> setup;
  DosError expected;
  const char* holds;  // the file whose content must be the new text, or none
};

TEST_F(WorkFilesTest, ReplacingFollowsOnlyTheUsersOwnLinksToRegularFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user need root to plant";
  auto other = [](const dostest::Folder& f, const char* name) {
    (void)!lchown((f / name).c_str(), kOtherUser, kOtherUser);
  };
  const Replaced cases[] = {
      {"no file yet", [](const dostest::Folder&) {}, DosError::kNone, "OUT.ZAN"},
      {"the user's link to the user's file",
       [](const dostest::Folder& f) { symlink("MINE.TXT", (f / "OUT.ZAN").c_str()); }, DosError::kNone, "MINE.TXT"},
      {"a link planted by someone else",
       [&](const dostest::Folder& f) {
         symlink("MINE.TXT", (f / "OUT.ZAN").c_str());
         other(f, "OUT.ZAN");
       },
       DosError::kAccessDenied, nullptr},
      {"the user's link to someone else's file",
       [&](const dostest::Folder& f) {
         symlink("MINE.TXT", (f / "OUT.ZAN").c_str());
         other(f, "MINE.TXT");
       },
       DosError::kAccessDenied, nullptr},
      {"a dangling link", [](const dostest::Folder& f) { symlink("GONE.ZAN", (f / "OUT.ZAN").c_str()); },
       DosError::kAccessDenied, nullptr},
      {"a fifo", [](const dostest::Folder& f) { mkfifo((f / "OUT.ZAN").c_str(), 0666); }, DosError::kAccessDenied,
       nullptr},
      {"a directory", [](const dostest::Folder& f) { f.MakeDirectory("OUT.ZAN"); }, DosError::kAccessDenied, nullptr},
      {"a device", [](const dostest::Folder& f) { mknod((f / "OUT.ZAN").c_str(), S_IFCHR | 0666, makedev(1, 3)); },
       DosError::kAccessDenied, nullptr},
  };
  const std::string text = "\\no\\gyHello\r\n";
  for (const Replaced& c : cases) {
    SCOPED_TRACE(c.what);
    CaseFolder fresh;
    const dostest::Folder& folder = fresh.folder;
    c.setup(folder);
    struct stat before {};
    bool existed = lstat((folder / "OUT.ZAN").c_str(), &before) == 0;
    DosFiles files(drives_);
    EXPECT_EQ(files.ReplaceWhole("OUT.ZAN", Bytes(text), text.size()), c.expected);
    if (c.holds != nullptr) {
      EXPECT_EQ(dostest::ReadHostFile(folder / c.holds), text);
    } else {
      EXPECT_EQ(dostest::ReadHostFile(folder / "MINE.TXT"), kMine);
      struct stat after {};
      ASSERT_EQ(lstat((folder / "OUT.ZAN").c_str(), &after), 0);
      EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "the entry is what it was";
      EXPECT_FALSE(Exists(folder, "GONE.ZAN"));
    }
    if (existed && S_ISLNK(before.st_mode)) {
      struct stat after {};
      EXPECT_TRUE(lstat((folder / "OUT.ZAN").c_str(), &after) == 0 && S_ISLNK(after.st_mode)) << "still a link";
    }
    for (const std::string& name : folder.List()) EXPECT_EQ(name.find("ZANTMP"), std::string::npos) << name;
  }
}

TEST_F(WorkFilesTest, AReplacedFileKeepsItsModeOwnerAndLinks) {
  const std::string text = "the new export\r\n";
  // Mode 600, and another user's where the test may set owners.
  folder_.Write("PRIV.ZAN", "old and private", 0600);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(At("PRIV.ZAN").c_str(), kOtherUser, kOtherUser), 0);
  }
  ASSERT_EQ(files_.ReplaceWhole("PRIV.ZAN", Bytes(text), text.size()), DosError::kNone);
  struct stat st {};
  ASSERT_EQ(stat(At("PRIV.ZAN").c_str(), &st), 0);
  EXPECT_EQ(dostest::ReadHostFile(At("PRIV.ZAN")), text);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  if (root) {
    EXPECT_EQ(st.st_uid, kOtherUser);
    EXPECT_EQ(st.st_gid, kOtherUser);
  }
  // A file with a second link is rewritten in place: both names see it.
  folder_.Write("LINKED.ZAN", std::string(9000, 'o'));
  ASSERT_EQ(link(At("LINKED.ZAN").c_str(), At("ELSEWHERE.ZAN").c_str()), 0);
  const ino_t inode = Inode("LINKED.ZAN");
  ASSERT_EQ(files_.ReplaceWhole("LINKED.ZAN", Bytes(text), text.size()), DosError::kNone);
  EXPECT_EQ(Inode("LINKED.ZAN"), inode);
  EXPECT_EQ(dostest::ReadHostFile(At("ELSEWHERE.ZAN")), text);
  for (const std::string& name : folder_.List()) EXPECT_EQ(name.find("ZANTMP"), std::string::npos) << name;
}

// Runs `work` as the folder's owner when the test runs as root (root may
// make files in any folder), else as the test's own user.
int AsFolderOwner(uid_t owner, const std::function<DosError()>& work) {
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(owner) != 0 || setuid(owner) != 0)) _exit(99);
    _exit(static_cast<int>(work()));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(WorkFilesTest, AFolderThatTakesNoNewFileHasItsFileRewrittenInPlace) {
  const uid_t owner = geteuid() == 0 ? kOtherUser : geteuid();
  ASSERT_EQ(chmod(folder_.path().c_str(), 0711), 0);
  folder_.MakeDirectory("SHUT");
  folder_.Write("SHUT/OUT.ZAN", "old");
  ASSERT_EQ(chown(At("SHUT/OUT.ZAN").c_str(), owner, owner), 0);
  ASSERT_EQ(chown(At("SHUT").c_str(), owner, owner), 0);
  ASSERT_EQ(chmod(At("SHUT").c_str(), 0555), 0);
  const ino_t inode = Inode("SHUT/OUT.ZAN");
  const std::string text = "written in place\r\n";
  EXPECT_EQ(AsFolderOwner(owner, [&] { return files_.ReplaceWhole("SHUT\\OUT.ZAN", Bytes(text), text.size()); }), 0);
  EXPECT_EQ(dostest::ReadHostFile(At("SHUT/OUT.ZAN")), text);
  EXPECT_EQ(Inode("SHUT/OUT.ZAN"), inode);
  // A new file cannot be made there at all.
  EXPECT_EQ(AsFolderOwner(owner, [&] { return files_.ReplaceWhole("SHUT\\NEW.ZAN", Bytes(text), text.size()); }),
            static_cast<int>(DosError::kAccessDenied));
  chmod(At("SHUT").c_str(), 0755);
  EXPECT_EQ(folder_.List("SHUT"), std::vector<std::string>{"OUT.ZAN"});
}

// A shared folder (sticky, writable by all, as /tmp is) where a second user
// planted files: exports, redirections and renames never write a file of
// another user, nor a file with a second link, nor through another user's
// link, whatever the host's own protections are set to; and names planted
// in advance never block an export.
TEST(SharedFolderTest, ASecondUsersPlantedEntriesAreNeverWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  CaseFolder fresh;
  const dostest::Folder& folder = fresh.folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 01777), 0);
  folder.Write("ROOTS.TXT", "the user's private text", 0600);
  ASSERT_EQ(link((folder / "ROOTS.TXT").c_str(), (folder / "TWICE.ZAN").c_str()), 0);
  const std::string plant =
      "umask 0; echo theirs > THEIRS.TXT; echo theirs > SUNSET.ZAN; ln THEIRS.TXT MOON.ZAN;"
      " ln -s THEIRS.TXT OUT.TXT; ln -s THEIRS.TXT LINKED.ZAN; mkfifo PIPE.TXT;"
      " n=0; while [ $n -lt 100 ]; do : > ZANTMP$(printf %02d $n).\\$\\$\\$; n=$((n+1)); done";
  const zantest::CommandResult planted = zantest::RunAsSecondUser(plant, folder.path());
  if (planted.exit_code == -1) GTEST_SKIP() << planted.err;
  ASSERT_EQ(planted.exit_code, 0) << planted.err;
  struct stat theirs {};
  ASSERT_EQ(stat((folder / "THEIRS.TXT").c_str(), &theirs), 0);
  ASSERT_EQ(theirs.st_uid, kOtherUser);

  Drives drives("/");
  DosFiles files(drives);
  const std::string text = "the user's export";
  for (const char* name : {"SUNSET.ZAN", "MOON.ZAN", "LINKED.ZAN", "TWICE.ZAN"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(files.ReplaceWhole(name, Bytes(text), text.size()), DosError::kAccessDenied);
    DosHandle h = 0;
    EXPECT_EQ(files.Create(name, h), DosError::kAccessDenied) << "as a redirection creates";
    EXPECT_EQ(files.Open(name, AccessMode::kWrite, h), DosError::kAccessDenied) << "as >> opens";
    EXPECT_EQ(files.Rename("MINE.TXT", name), DosError::kAccessDenied);
  }
  DosHandle h = 0;
  EXPECT_EQ(files.Create("OUT.TXT", h), DosError::kAccessDenied);
  EXPECT_EQ(files.Create("PIPE.TXT", h), DosError::kAccessDenied);
  EXPECT_EQ(dostest::ReadHostFile(folder / "THEIRS.TXT"), "theirs\n");
  EXPECT_EQ(dostest::ReadHostFile(folder / "SUNSET.ZAN"), "theirs\n");
  EXPECT_EQ(dostest::ReadHostFile(folder / "ROOTS.TXT"), "the user's private text");
  EXPECT_EQ(dostest::ReadHostFile(folder / "MINE.TXT"), kMine);

  // The hundred names planted in advance leave an export its own free name.
  ASSERT_EQ(files.ReplaceWhole("NEW.ZAN", Bytes(text), text.size()), DosError::kNone);
  EXPECT_EQ(dostest::ReadHostFile(folder / "NEW.ZAN"), text);
  struct stat made {};
  ASSERT_EQ(stat((folder / "NEW.ZAN").c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, geteuid());
  // The user's own single-link file in the folder is replaced as anywhere.
  EXPECT_EQ(files.ReplaceWhole("MINE.TXT", Bytes(text), text.size()), DosError::kNone);
  EXPECT_EQ(dostest::ReadHostFile(folder / "MINE.TXT"), text);
}

// A folder link another user planted in a shared folder is followed by no
// write, wherever it lies on the path: the user's private folder behind it
// gets no export, work file, created file, rename or appended byte.
TEST(SharedFolderTest, NoWriteFollowsAPlantedFolderLinkOnThePath) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  CaseFolder fresh;
  const dostest::Folder& folder = fresh.folder;
  dostest::Folder private_folder;
  private_folder.Write("NOTES.TXT", "private notes");
  ASSERT_EQ(chmod(folder.path().c_str(), 01777), 0);
  const zantest::CommandResult planted = zantest::RunAsSecondUser("ln -s '" + private_folder.path() + "' PL", folder.path());
  if (planted.exit_code == -1) GTEST_SKIP() << planted.err;
  ASSERT_EQ(planted.exit_code, 0) << planted.err;
  Drives drives("/");
  DosFiles files(drives);
  const std::string text = "the user's export";
  DosHandle h = 0;
  for (const char* name : {"PL\\NOTES.TXT", "PL\\NEW.ZAN"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(files.ReplaceWhole(name, Bytes(text), text.size()), DosError::kAccessDenied);
    EXPECT_EQ(files.Create(name, h), DosError::kAccessDenied);
    EXPECT_EQ(files.Open(name, AccessMode::kWrite, h), name == std::string("PL\\NOTES.TXT") ? DosError::kAccessDenied
                                                                                               : DosError::kFileNotFound);
    EXPECT_EQ(files.CreateWork(name, h), DosError::kAccessDenied);
    EXPECT_EQ(files.CreateNew(name, h), name == std::string("PL\\NOTES.TXT") ? DosError::kFileExists
                                                                                : DosError::kAccessDenied);
    EXPECT_EQ(files.Rename("MINE.TXT", name), DosError::kAccessDenied);
  }
  EXPECT_EQ(private_folder.List(), std::vector<std::string>{"NOTES.TXT"});
  EXPECT_EQ(dostest::ReadHostFile(private_folder / "NOTES.TXT"), "private notes");
  // Reading a picture through it is not restricted.
  ASSERT_EQ(files.Open("PL\\NOTES.TXT", AccessMode::kRead, h), DosError::kNone);
  EXPECT_EQ(files.Close(h), DosError::kNone);
}

}  // namespace
}  // namespace machine
