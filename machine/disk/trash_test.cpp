#include "machine/disk/trash.h"
#include "machine/session/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "machine/disk/dos_files.h"
#include "machine/disk/dos_test_fixture.h"
#include "machine/disk/drives.h"
#include "testing/folders.h"
#include "testing/run_command.h"
#include "testing/scoped_variable.h"

namespace machine {
namespace {

using zantest::ScopedVariable;
using zantest::TempDir;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// What trash-restore and desktops read: the header, the percent-encoded
// path, the local time of the deletion to the second.
void ExpectInfo(const std::string& info, const std::string& encoded_path) {
  const std::regex form("\\[Trash Info\\]\nPath=(.*)\nDeletionDate=(\\d{4})-(\\d\\d)-(\\d\\d)T(\\d\\d):(\\d\\d):(\\d\\d)\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(info, m, form)) << info;
  EXPECT_EQ(m[1].str(), encoded_path);
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  EXPECT_EQ(std::stoi(m[2].str()), local.tm_year + 1900);
  EXPECT_EQ(std::stoi(m[4].str()), local.tm_mday) << "not the local date";
}

TEST(Trash, PathsArePercentEncodedButForTheUnreservedBytesAndSlashes) {
  const struct {
    std::string path, encoded;
  } cases[] = {
      {"/home/me/art/SUNSET.ANS", "/home/me/art/SUNSET.ANS"},
      {"/home/me/My Best Picture.ans", "/home/me/My%20Best%20Picture.ans"},
      {"/a/100%+b;c#d?.ans", "/a/100%25%2Bb%3Bc%23d%3F.ans"},
      {"/a/\xC3\x9C" "ber~_-.ans", "/a/%C3%9Cber~_-.ans"},
      {std::string("/a/new\nline", 11), "/a/new%0Aline"},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentEncodedPath(c.path), c.encoded) << c.path;
}

// A file on the home's filesystem goes to $XDG_DATA_HOME/Trash, made with
// the user's own modes; a second file of the same name never lands over the
// first; each has its note.
TEST(Trash, TheHomeTrashTakesTheFileWithItsNoteAndNeverOverAnother) {
  TempDir dir;
  ScopedVariable data("XDG_DATA_HOME", dir / "data home");
  dir.MakeDirectory("art");
  const std::string trash = dir / "data home/Trash";
  for (const char* content : {"first", "second"}) {
    dir.Write("art/My Best Picture.ans", content);
    int error = 0;
    ASSERT_EQ(MoveToTrash(dir / "art/My Best Picture.ans", ReadSettings().home_trash, error), TrashOutcome::kMoved) << error;
    EXPECT_FALSE(dir.Exists("art/My Best Picture.ans"));
  }
  EXPECT_EQ(zantest::ReadFile(trash + "/files/My Best Picture.ans"), "first");
  EXPECT_EQ(zantest::ReadFile(trash + "/files/My Best Picture.2.ans"), "second");
  const std::string encoded = PercentEncodedPath(dir / "art/My Best Picture.ans");
  ExpectInfo(zantest::ReadFile(trash + "/info/My Best Picture.ans.trashinfo"), encoded);
  ExpectInfo(zantest::ReadFile(trash + "/info/My Best Picture.2.ans.trashinfo"), encoded);
  for (const std::string& folder : {trash, trash + "/files", trash + "/info"}) {
    EXPECT_EQ(ModeOf(folder) & 07777, 0700u) << folder;
  }
}

// A name whose note would be longer than a file name may be is cut in the
// trash, never refused; the note keeps the whole path.
TEST(Trash, ALongNameIsCutInTheTrashAndKeptWholeInItsNote) {
  TempDir dir;
  ScopedVariable data("XDG_DATA_HOME", dir / "data");
  const std::string name = std::string(246, 'x') + ".ans";
  dir.Write(name, "long");
  int error = 0;
  ASSERT_EQ(MoveToTrash(dir / name, ReadSettings().home_trash, error), TrashOutcome::kMoved) << error;
  const std::vector<std::string> files = zantest::ListFolder(dir / "data/Trash/files");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].size() + sizeof ".trashinfo" - 1, 255u);
  ExpectInfo(zantest::ReadFile(dir / "data/Trash/info/" + files[0] + ".trashinfo"), PercentEncodedPath(dir / name));
}

// The top folder's trash as desktops take it: a shared .Trash
// only when it is a sticky folder and no link, else the user's .Trash-$uid,
// which must be the user's own folder.
TEST(Trash, TheTopFolderTrashFollowsTheRulesForSharedAndOwnTrashes) {
  const uid_t me = getuid();
  const std::string uid = std::to_string(me);
  const struct {
    const char* what;
    std::string script;  // makes the top folder's state
    uid_t uid;
    std::string trash;   // relative to the top folder; "" for none
  } cases[] = {
      {"nothing there", "true", me, ".Trash-" + uid},
      {"a sticky .Trash", "mkdir .Trash && chmod 1777 .Trash", me, ".Trash/" + uid},
      {"a .Trash not sticky", "mkdir .Trash && chmod 0777 .Trash", me, ".Trash-" + uid},
      {"a .Trash linked to a sticky folder", "mkdir s && chmod 1777 s && ln -s s .Trash", me, ".Trash-" + uid},
      {"a .Trash-$uid that is a link", "mkdir elsewhere && ln -s elsewhere .Trash-" + uid, me, ""},
      {"a .Trash-$uid that is a file", "touch .Trash-" + uid, me, ""},
      {"another user's .Trash-$uid", "mkdir .Trash-4242", 4242, ""},
      {"another user's folder in a sticky .Trash", "mkdir -m 1777 .Trash && mkdir .Trash/4242", 4242, ""},
  };
  for (const auto& c : cases) {
    if (me == 4242) GTEST_SKIP() << "the test's other user is this one";
    TempDir top;
    ASSERT_EQ(zantest::RunCommand({"/bin/sh", "-c", c.script}, {.directory = top.path()}).exit_code, 0) << c.what;
    const std::string found = TopDirectoryTrash(top.path(), c.uid);
    EXPECT_EQ(found, c.trash.empty() ? "" : top / c.trash) << c.what;
    if (!found.empty()) {
      EXPECT_EQ(ModeOf(found), static_cast<mode_t>(S_IFDIR | 0700)) << c.what;
    }
  }
}

// The browser's delete: the listed file goes to the trash, a read-only file
// and a folder stay, and ZAN_TRASH's off deletes outright.
TEST(Trash, ADosDeleteMovesTheFileToTheTrashWhenAsked) {
  TempDir dir;
  ScopedVariable data("XDG_DATA_HOME", dir / "data");
  dir.MakeDirectory("art");
  dir.MakeDirectory("art/sub");
  dir.Write("art/sunset.ans", "sunset");
  dir.Write("art/gone.ans", "gone");
  dir.Write("art/locked.ans", "locked", 0444);
  dostest::InDirectory here(dir / "art");
  ASSERT_TRUE(here.ok());
  Drives drives("/");
  DosFiles files(drives);
  files.MoveDeletesToTrash(true, ReadSettings().home_trash);
  EXPECT_EQ(files.Delete("SUNSET.ANS"), DosError::kNone);
  EXPECT_EQ(files.Delete("LOCKED.ANS"), DosError::kAccessDenied);
  EXPECT_EQ(files.Delete("SUB"), DosError::kAccessDenied);
  EXPECT_EQ(zantest::ListFolder(dir / "art"), (std::vector<std::string>{"gone.ans", "locked.ans", "sub"}));
  EXPECT_EQ(zantest::ListFolder(dir / "data/Trash/files"), std::vector<std::string>{"sunset.ans"});
  files.MoveDeletesToTrash(false);
  EXPECT_EQ(files.Delete("GONE.ANS"), DosError::kNone);
  EXPECT_FALSE(dir.Exists("art/gone.ans"));
  EXPECT_EQ(zantest::ListFolder(dir / "data/Trash/files"), std::vector<std::string>{"sunset.ans"});
}

// Debian's trash-cli reads the note and puts the picture back where it was.
TEST(Trash, TrashRestorePutsThePictureBack) {
  if (access("/usr/bin/trash-restore", X_OK) != 0) GTEST_SKIP() << "trash-cli is not installed (Debian: trash-cli)";
  TempDir dir;
  dir.MakeDirectory("my art");
  dir.Write("my art/Über #1.ans", "picture");
  const std::vector<std::string> env = {"XDG_DATA_HOME=" + (dir / "data")};
  {
    ScopedVariable data("XDG_DATA_HOME", dir / "data");
    int error = 0;
    ASSERT_EQ(MoveToTrash(dir / "my art/Über #1.ans", ReadSettings().home_trash, error), TrashOutcome::kMoved) << error;
  }
  const zantest::CommandResult list = zantest::RunCommand({"/usr/bin/trash-list"}, {.env = env});
  EXPECT_NE(list.out.find(dir / "my art/Über #1.ans"), std::string::npos) << list.out << list.err;
  const zantest::CommandResult restore =
      zantest::RunCommand({"/usr/bin/trash-restore"}, {.directory = dir / "my art", .input = "0\n", .env = env});
  EXPECT_EQ(restore.exit_code, 0) << restore.out << restore.err;
  EXPECT_EQ(zantest::ReadFile(dir / "my art/Über #1.ans"), "picture");
  EXPECT_EQ(zantest::ListFolder(dir / "data/Trash/files"), std::vector<std::string>{});
  EXPECT_EQ(zantest::ListFolder(dir / "data/Trash/info"), std::vector<std::string>{});
}

}  // namespace
}  // namespace machine
