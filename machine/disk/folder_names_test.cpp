#include "machine/disk/folder_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "machine/disk/short_names.h"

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

// A name in another case is found by its code page 437 capitals, as DOS
// compares names: every host name with those capitals, in the folder's order,
// and none for a name the folder lacks. Checked against that rule applied to
// every name of the folder, with the names given whole, one at a time (the
// index grows under them) and as other programs took them.
TEST(FolderNamesTest, ANameInAnotherCaseFindsEverySpellingInTheFolderOrder) {
  std::vector<std::string> whole = {"CHAT.ANS", "Chat.ans", "Long Name.ans", "My Best Picture.ans", "chat.ans",
                                    "long name.ans", "sunset.ans", "\xC3\x9C" "ber lange Nacht.ans",
                                    "\xC3\xBC" "ber lange nacht.ans", "\xE2\x82\xAC" "uro.ans", "bad\xFF" "name.ans"};
  FolderNames folder;
  folder.Add(std::vector<std::string_view>(whole.begin(), whole.end()));
  // More than the first index holds, so that it is made again as it grows.
  std::vector<std::string> later;
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, i % 2 == 0 ? "late name %03d.ans" : "LATE NAME %03d.ANS", i / 2);
    later.push_back(name);
  }
  for (const std::string& name : later) folder.Add({name});
  ASSERT_NE(folder.Take("Chat.zan", "CHAT~9.ZAN"), FolderNames::kNone);
  const std::vector<std::string> absent = {"ZANMENU.DAT", "CHAT.AN", "CHAT.ANSI", "LONG NAME", "", "_URO.ANS"};
  std::vector<std::string> wanted = absent;
  for (FolderNames::Index i = 0; i < folder.size(); ++i) {
    wanted.push_back(UpperCp437(Cp437OfHost(folder.Host(i)).bytes));
  }
  for (const std::string& capitals : wanted) {
    std::vector<FolderNames::Index> every;
    for (FolderNames::Index i = 0; i < folder.size(); ++i) {
      if (UpperCp437(Cp437OfHost(folder.Host(i)).bytes) == capitals) every.push_back(i);
    }
    EXPECT_EQ(folder.ByHostIgnoringCase(capitals), every) << capitals;
  }
  auto hosts = [&](std::string_view capitals) {
    std::vector<std::string> found;
    for (FolderNames::Index i : folder.ByHostIgnoringCase(capitals)) found.emplace_back(folder.Host(i));
    return found;
  };
  EXPECT_EQ(hosts("CHAT.ANS"), (std::vector<std::string>{"CHAT.ANS", "Chat.ans", "chat.ans"}));
  EXPECT_EQ(hosts("\x9A" "BER LANGE NACHT.ANS"),
            (std::vector<std::string>{"\xC3\x9C" "ber lange Nacht.ans", "\xC3\xBC" "ber lange nacht.ans"}));
  EXPECT_EQ(hosts("LATE NAME 149.ANS"), (std::vector<std::string>{"late name 149.ans", "LATE NAME 149.ANS"}));
  EXPECT_TRUE(hosts("ZANMENU.DAT").empty());
  // The exact look-ups and the aliases are those of the same folder.
  for (FolderNames::Index i = 0; i < folder.size(); ++i) {
    EXPECT_EQ(folder.ByHost(folder.Host(i)), i) << folder.Host(i);
    EXPECT_EQ(folder.ByDos(folder.Dos(i)), i) << folder.Dos(i);
  }
  EXPECT_EQ(folder.Dos(folder.ByHost("My Best Picture.ans")), "MYBEST~1.ANS");
  EXPECT_EQ(folder.Dos(folder.ByHost("CHAT.ANS")), "CHAT.ANS");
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
