#include "machine/session/terminfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/folders.h"

namespace machine {
namespace {

// testdata/terminfo holds entries compiled by ncurses' tic from zan.ti.
std::string Fixtures() { return zantest::SourceDir() + "/testdata/terminfo"; }

std::vector<std::uint8_t> Entry(const std::string& name) {
  std::ifstream in(Fixtures() + "/z/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Terminfo, EntriesThatSayTruecolor) {
  const struct {
    const char* name;
    bool truecolor;
  } cases[] = {
      {"zan-rgb", true},          // RGB, numbers of 32 bits
      {"zan-tc", true},           // Tc
      {"zan-rgb-number", true},   // RGB#8
      {"zan-rgb-string", true},   // RGB=8/8/8
      {"zan-plain", false},       // 256 colours and other extended capabilities
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> entry = Entry(c.name);
    ASSERT_FALSE(entry.empty()) << c.name;
    EXPECT_EQ(EntrySaysTruecolor(entry.data(), entry.size()), c.truecolor) << c.name;
  }
}

// A cut or damaged entry says nothing and is read within its bounds (the
// sanitizers watch).
TEST(Terminfo, ABrokenEntrySaysNo) {
  for (const char* name : {"zan-rgb", "zan-tc"}) {
    std::vector<std::uint8_t> entry = Entry(name);
    for (std::size_t n = 0; n < entry.size(); ++n) {
      std::vector<std::uint8_t> cut(entry.begin(), entry.begin() + static_cast<long>(n));
      EXPECT_FALSE(EntrySaysTruecolor(cut.data(), cut.size())) << name << " cut to " << n;
    }
    for (std::size_t at = 0; at < entry.size(); ++at) {
      std::vector<std::uint8_t> damaged = entry;
      damaged[at] = 0xFF;
      (void)EntrySaysTruecolor(damaged.data(), damaged.size());
    }
  }
  const std::uint8_t not_an_entry[] = "#!/bin/sh\necho RGB Tc\n";
  EXPECT_FALSE(EntrySaysTruecolor(not_an_entry, sizeof not_an_entry));
}

TEST(Terminfo, FoldersWhereNcursesLooks) {
  using Folders = std::vector<std::string>;
  const Folders system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  EXPECT_EQ(TerminfoFolders(nullptr, nullptr, nullptr), system);
  EXPECT_EQ(TerminfoFolders("", "", ""), system);
  Folders all = {"/opt/ti", "/home/me/.terminfo"};
  all.insert(all.end(), system.begin(), system.end());
  EXPECT_EQ(TerminfoFolders("/opt/ti", "/home/me", nullptr), all);
  // An empty member of TERMINFO_DIRS stands for the system's folders.
  Folders dirs = {"/a"};
  dirs.insert(dirs.end(), system.begin(), system.end());
  dirs.push_back("/b");
  EXPECT_EQ(TerminfoFolders(nullptr, nullptr, "/a::/b"), dirs);
  EXPECT_EQ(TerminfoFolders(nullptr, nullptr, "/a"), Folders{"/a"});
}

TEST(Terminfo, TheFirstEntryFoundDecides) {
  zantest::TempDir hex;
  hex.MakeDirectory("7a");  // the hex form of a folder's name
  const std::vector<std::uint8_t> rgb = Entry("zan-rgb");
  hex.Write("7a/zan-hex", std::string(rgb.begin(), rgb.end()));
  zantest::TempDir first;
  first.MakeDirectory("z");
  const std::vector<std::uint8_t> plain = Entry("zan-plain");
  first.Write("z/zan-rgb", std::string(plain.begin(), plain.end()));

  const std::vector<std::string> folders = {"/nonexistent", hex.path(), Fixtures()};
  EXPECT_TRUE(TerminfoSaysTruecolor("zan-rgb", folders));
  EXPECT_TRUE(TerminfoSaysTruecolor("zan-tc", folders));
  EXPECT_FALSE(TerminfoSaysTruecolor("zan-plain", folders));
  EXPECT_TRUE(TerminfoSaysTruecolor("zan-hex", folders));
  // An earlier folder's entry wins, even when a later one says yes.
  EXPECT_FALSE(TerminfoSaysTruecolor("zan-rgb", {first.path(), Fixtures()}));
  // Names that are no entry's.
  for (const char* name : {"", "z/zan-rgb", "../terminfo/z/zan-rgb", ".", "zan-nothing"}) {
    EXPECT_FALSE(TerminfoSaysTruecolor(name, folders)) << name;
  }
}

}  // namespace
}  // namespace machine
