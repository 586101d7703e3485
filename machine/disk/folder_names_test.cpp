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

}  // namespace
}  // namespace machine
