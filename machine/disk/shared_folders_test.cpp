// The path walk through links that another user planted in shared folders,
// at every depth, and hostile paths that must neither hang nor crash it.
#include "machine/disk/shared_folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/folders.h"
#include "testing/run_command.h"

namespace machine {
namespace {

constexpr uid_t kOtherUser = 65534;

// T/private (the user's, 0700) behind links a second user planted in the
// shared folders T/shared, T/shared/deep and T/shared/deep/er (sticky,
// writable by all, the user's), and the user's own links beside them.
class PathWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "links of a second user need root to plant";
    ASSERT_EQ(chmod(t_.path().c_str(), 0755), 0);
    t_.MakeDirectory("private");
    ASSERT_EQ(chmod((t_ / "private").c_str(), 0700), 0);
    t_.Write("private/notes.txt", "my notes\n");
    for (const char* shared : {"shared", "shared/deep", "shared/deep/er", "theirshared"}) {
      t_.MakeDirectory(shared);
      ASSERT_EQ(chmod((t_ / shared).c_str(), 01777), 0);
    }
    ASSERT_EQ(chown((t_ / "theirshared").c_str(), kOtherUser, kOtherUser), 0);  // a shared folder of theirs
    t_.MakeDirectory("theirs");
    ASSERT_EQ(chown((t_ / "theirs").c_str(), kOtherUser, kOtherUser), 0);  // a plain folder of theirs
    const std::string plant = "ln -s ../private shared/pl && ln -s ../private/notes.txt shared/pl_file &&"
                              " ln -s ../../../private shared/deep/er/pl && ln -s '" + t_.path() +
                              "/private' shared/deep/pl && ln -s ../private theirs/pl && ln -s ../private theirshared/pl";
    const zantest::CommandResult planted = zantest::RunAsSecondUser(plant, t_.path());
    if (planted.exit_code == -1) GTEST_SKIP() << planted.err;
    ASSERT_EQ(planted.exit_code, 0) << planted.err;
    struct stat st {};
    ASSERT_EQ(lstat((t_ / "shared/pl").c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, kOtherUser);
    for (const auto& [target, name] : {std::pair{"shared/pl", "mine"}, {"../private", "shared/ok"}, {"deep", "shared/nested"},
                                       {"loop", "shared/loop"}, {"nowhere", "shared/dangling"}}) {
      ASSERT_EQ(symlink(target, (t_ / name).c_str()), 0) << name;
    }
  }

  zantest::TempDir t_;
};

TEST_F(PathWalk, AnotherUsersLinkInASharedFolderIsFoundAtEveryDepth) {
  struct {
    const char* path;
    const char* planted;  // the link found, or none
  } const cases[] = {
      {"shared/pl/notes.txt", "shared/pl"},                      // a folder link under the first folder
      {"shared/pl_file", "shared/pl_file"},                      // the last name
      {"shared/deep/er/pl/notes.txt", "shared/deep/er/pl"},      // three folders down
      {"shared/deep/pl/notes.txt", "shared/deep/pl"},            // an absolute link
      {"shared/pl/", "shared/pl"},                               // a trailing slash
      {"shared//pl//notes.txt", "shared/pl"},                    // doubled slashes
      {"shared/./deep/../pl/notes.txt", "shared/pl"},            // . and .. on the way
      {"shared/deep/er/../../pl/notes.txt", "shared/pl"},
      {"mine/notes.txt", "shared/pl"},                           // reached through the user's own link
      {"shared/nested/er/pl/notes.txt", "shared/deep/er/pl"},    // a link's target walked too
      {"shared/ok/notes.txt", nullptr},                          // the user's own link
      {"theirs/pl/notes.txt", nullptr},                          // theirs, in their own plain folder
      {"theirshared/pl/notes.txt", nullptr},                     // the shared folder's owner's link
      {"private/notes.txt", nullptr},
      {"shared/new.txt", nullptr},                               // a file to make
      {"shared/missing/pl/notes.txt", nullptr},                  // the walk ends where the open would fail
      {"shared/dangling/x", nullptr},
      {"shared/loop/x", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string link;
    const bool found = PlantedLinkOnPath(t_ / c.path, link);
    EXPECT_EQ(found, c.planted != nullptr);
    EXPECT_EQ(found ? link : "", c.planted != nullptr ? t_ / c.planted : "");
  }
  // A relative path from where the program stands.
  char* was = getcwd(nullptr, 0);
  ASSERT_EQ(chdir((t_ / "shared/deep").c_str()), 0);
  std::string link;
  EXPECT_TRUE(PlantedLinkOnPath("er/pl/notes.txt", link));
  EXPECT_EQ(link, "er/pl");
  EXPECT_TRUE(PlantedLinkOnPath("../pl/notes.txt", link));
  EXPECT_EQ(link, "../pl");
  EXPECT_FALSE(PlantedLinkOnPath("../ok/notes.txt", link));
  ASSERT_EQ(chdir(was), 0);
  free(was);
}

TEST_F(PathWalk, HostilePathsEndTheWalk) {
  std::string many_ups;
  for (int i = 0; i < 300; ++i) many_ups += "../";
  std::string deep_dots = t_.path();
  for (int i = 0; i < 300; ++i) deep_dots += "/shared/..";
  std::string ping = t_ / "shared/loop";
  const std::string paths[] = {
      "", "/", "//", "/..", "/../..", ".", "..", many_ups, many_ups + t_.path().substr(1) + "/shared/ok/x",
      std::string(5000, 'a'), std::string(5000, '/'), deep_dots, deep_dots + "/shared/ok/notes.txt",
      ping, ping + "/" + ping, std::string("shared/\x01\xff/pl"),
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path.substr(0, 80));
    std::string link;
    EXPECT_FALSE(PlantedLinkOnPath(path, link));
  }
  // Up past the root and down again is still the planted link.
  for (const std::string& up : {"/" + many_ups, many_ups}) {
    std::string link;
    EXPECT_TRUE(PlantedLinkOnPath(up + t_.path().substr(1) + "/shared/pl/notes.txt", link));
    EXPECT_NE(link.find("/shared/pl"), std::string::npos) << link;
  }
}

}  // namespace
}  // namespace machine
