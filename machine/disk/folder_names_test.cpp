#include "machine/disk/folder_names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace machine {
namespace {

// Aliases are numbered per stem across extensions: an alias stem stands for
// one host stem, which keeps it for its other extensions; a name created
// under a DOS stem takes the host stem it stands for.
TEST(FolderNamesTest, AnAliasStemStandsForOneHostStem) {
  const std::vector<std::string> hosts = {"My Best Other.zan", "My Best Picture.ans", "My Best Picture.txt",
                                          "SUNSET.txt", "Sunset Strip.zan", "sunset.ans", "Über.ans"};
  std::vector<std::string_view> sorted(hosts.begin(), hosts.end());
  FolderNames folder;
  folder.Add(sorted);
  auto dos = [&](std::string_view host) { return std::string(folder.Dos(folder.ByHost(host))); };
  // Per stem and extension, the picture would be MYBEST~1.ANS beside MYBEST~1.ZAN.
  EXPECT_EQ(dos("My Best Other.zan"), "MYBEST~1.ZAN");
  EXPECT_EQ(dos("My Best Picture.ans"), "MYBEST~2.ANS");
  EXPECT_EQ(dos("My Best Picture.txt"), "MYBEST~2.TXT");
  EXPECT_EQ(dos("Sunset Strip.zan"), "SUNSET~1.ZAN");
  struct Case {
    const char* dos;
    const char* host;  // "" where the name stands for no host stem
  };
  const Case cases[] = {
      {"MYBEST~2.ZAN", "My Best Picture.zan"},
      {"MYBEST~1.ANS", "My Best Other.ans"},
      {"MYBEST~2", "My Best Picture"},
      {"SUNSET~1.TXT", "Sunset Strip.txt"},
      {"SUNSET.ZAN", ""},  // sunset.ans and SUNSET.txt both have the stem SUNSET
      {"\x9A" "BER.ZAN", "\xC3\x9C" "ber.zan"},
      {"ZANMENU.DAT", ""},
  };
  for (const Case& c : cases) {
    std::string host;
    EXPECT_EQ(folder.HostNameForNew(c.dos, host), *c.host != '\0') << c.dos;
    if (*c.host != '\0') {
      EXPECT_EQ(host, c.host) << c.dos;
    }
  }
  // A DOS name or a host name given already is never taken a second time.
  EXPECT_EQ(folder.Take("My Best Picture.zan", "MYBEST~1.ZAN"), FolderNames::kNone);
  EXPECT_EQ(folder.Take("My Best Other.zan", "MYBEST~9.ZAN"), FolderNames::kNone);
  EXPECT_EQ(dos("My Best Other.zan"), "MYBEST~1.ZAN");
  FolderNames::Index made = folder.Take("My Best Picture.zan", "MYBEST~2.ZAN");
  ASSERT_NE(made, FolderNames::kNone);
  EXPECT_EQ(folder.Dos(made), "MYBEST~2.ZAN");
  // A later name of another stem skips every number some extension has.
  EXPECT_EQ(folder.Dos(folder.Add({"My Best Work.ans"})), "MYBEST~3.ANS");
}

// A folder read whole needs no second read for a name it lacks while its
// times stay those of the read, and only when they were older than the read
// by more than a file system's clock step: a change within that step may
// leave the times as they were.
TEST(FolderNamesTest, ANameLackedIsLookedForAgainUnlessTheFolderIsUnchangedSinceItWasRead) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  const std::int64_t began = 1'000'000 * kSecond;
  struct Case {
    const char* what;
    std::int64_t mtime, ctime;              // at the read
    std::int64_t later_mtime, later_ctime;  // when the name is looked up
    bool unchanged;
  };
  const Case cases[] = {
      {"old times, unchanged", began - 60 * kSecond, began - 30 * kSecond, began - 60 * kSecond, began - 30 * kSecond,
       true},
      {"a name added since", began - 60 * kSecond, began - 30 * kSecond, began + 1, began + 1, false},
      {"the modification time put back, the change time new", began - 60 * kSecond, began - 30 * kSecond,
       began - 60 * kSecond, began + kSecond, false},
      {"changed within the clock step before the read", began - kSecond, began - kSecond, began - kSecond,
       began - kSecond, false},
      {"the change time within the clock step", began - 60 * kSecond, began - kSecond, began - 60 * kSecond,
       began - kSecond, false},
  };
  for (const Case& c : cases) {
    FolderNames folder;
    EXPECT_FALSE(folder.UnchangedSinceRead(c.mtime, c.ctime)) << "never read: " << c.what;
    folder.SetRead(c.mtime, c.ctime, began);
    EXPECT_EQ(folder.UnchangedSinceRead(c.later_mtime, c.later_ctime), c.unchanged) << c.what;
  }
}

}  // namespace
}  // namespace machine
