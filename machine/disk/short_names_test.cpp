/*
 * Checks how host names turn into DOS 8.3 names and how search patterns match those names. Folder
 * cases hand ShortNamesOf a whole list at once, because the name one file gets depends on its
 * neighbours. Pattern cases turn both sides into FCB form before comparing them. The tests share
 * no state, and most walk a table whose failing row is named in the message.
 */
#include "machine/disk/short_names.h"

#include "machine/disk/folder_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace machine {
namespace {

// Pairs results by index, so it relies on ShortNamesOf answering in the order of its input. Keying
// by host name lets an expectation ignore that order, but a host name given twice would collapse
// into one entry.
std::map<std::string, std::string> NamesOf(const std::vector<std::string>& host_names) {
  std::vector<std::string> dos = ShortNamesOf(host_names);
  std::map<std::string, std::string> by_host;
  for (std::size_t i = 0; i < host_names.size(); ++i) by_host[host_names[i]] = dos[i];
  return by_host;
}

TEST(ShortNames, ValidShortNames) {
  struct Case {
    const char* name;
    bool valid;
  };
  // The two punctuation rows differ in length, not in characters: nine bytes before the dot fail,
  // seven pass. Bytes above 0x7F are valid as they stand.
  const Case cases[] = {
      {"SUNSET.ANS", true},    {"sunset.ans", true},  {"A", true},           {"ABCDEFGH.XYZ", true},
      {"README", true},        {"X.Y", true},         {"ZANPRO.EX_", true},  {"~$!#%&'().@^_", false},
      {"$!#%&'(.)@^", true},   {"\x82T\xE9.ANS", true},
      {"ABCDEFGHI", false},    {"A.ABCD", false},     {"", false},           {".", false},
      {"..", false},           {".hidden", false},    {"A.B.C", false},      {"A.", false},
      {"A B.ANS", false},      {"A+B.ANS", false},    {"A;B", false},        {"A=B", false},
      {"A[B]", false},         {"A,B", false},        {"A\"B", false},       {"A*", false},
      {"A?", false},           {"A|B", false},        {"A<B", false},        {"A>B", false},
      {"A\x01", false},        {"A\x1F.X", false},    {".ANS", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidShortName(c.name), c.valid) << c.name;
}

TEST(ShortNames, PictureFolderNames) {
  auto names = NamesOf({"Sunset.ans", "sunset two.ans", "SUNSET.ANS.BAK", "a+b.ans", ".hidden.ans", "Locked.ans", "sub"});
  // The two aliases on SUNSET have different extensions, yet the second takes ~2 and not ~1.
  std::map<std::string, std::string> expected = {
      {"Sunset.ans", "SUNSET.ANS"},       {"sunset two.ans", "SUNSET~2.ANS"}, {"SUNSET.ANS.BAK", "SUNSET~1.BAK"},
      {"a+b.ans", "A_B~1.ANS"},           {".hidden.ans", "HIDDEN~1.ANS"},    {"Locked.ans", "LOCKED.ANS"},
      {"sub", "SUB"},
  };
  EXPECT_EQ(names, expected);
}

TEST(ShortNames, AliasesFromAwkwardNames) {
  struct Case {
    const char* host;
    const char* dos;
  };
  // Only the last dot starts an extension, so a.b.c gives AB and C. In a;b=c[d].txt the basis
  // becomes A_B_C_D_, then loses two bytes to make room for ~1. A name of dots alone leaves no
  // basis, and '_' stands in.
  const Case cases[] = {
      {"toolongname", "TOOLON~1"},      {"a.b.c", "AB~1.C"},           {"x.toolong", "X~1.TOO"},
      {"trailing.", "TRAILI~1"},        {" lead.txt", "LEAD~1.TXT"},   {"a;b=c[d].txt", "A_B_C_~1.TXT"},
      {"x\x01y.txt", "X_Y~1.TXT"},      {"...", "_~1"},                {".profile", "PROFIL~1"},
      {"my file.ansi", "MYFILE~1.ANS"}, {"a,b", "A_B~1"},              {"\x82t\xe9 x.ans", "_T_X~1.ANS"},
  };
  for (const Case& c : cases) {
    std::string dos = ShortNamesOf({c.host})[0];
    EXPECT_EQ(dos, c.dos) << c.host;
    EXPECT_TRUE(IsValidShortName(dos)) << dos;
  }
}

// A host file named as a DOS device gets an alias, so that no DOS program
// takes it for the device; names that only start like one keep their own.
TEST(ShortNames, HostFilesNamedAsDevicesGetAliases) {
  auto names = NamesOf({"nul.ans", "con.txt", "aux.ans", "prn.ans", "com1.ans", "lpt1.ans", "nul", "CON", "Lpt9.Ans",
                        "COM0.ANS", "com10.ans", "null.ans", "console.ans", "nul.zan", "nul~1.txt", "lpt.ans"});
  // Names with the same stem share a number here: nul, nul.ans and nul.zan all get ~2, since
  // nul~1.txt already holds ~1. CON and con differ in case, so they count as two stems and get ~1
  // and ~2.
  std::map<std::string, std::string> expected = {
      {"nul.ans", "NUL~2.ANS"},     {"con.txt", "CON~2.TXT"},      {"aux.ans", "AUX~1.ANS"},
      {"prn.ans", "PRN~1.ANS"},     {"com1.ans", "COM1~1.ANS"},    {"lpt1.ans", "LPT1~1.ANS"},
      {"nul", "NUL~2"},             {"CON", "CON~1"},              {"Lpt9.Ans", "LPT9~1.ANS"},
      {"COM0.ANS", "COM0.ANS"},     {"com10.ans", "COM10.ANS"},    {"null.ans", "NULL.ANS"},
      {"console.ans", "CONSOLE.ANS"}, {"nul.zan", "NUL~2.ZAN"},    {"nul~1.txt", "NUL~1.TXT"},
      {"lpt.ans", "LPT.ANS"},
  };
  EXPECT_EQ(names, expected);
  for (const char* device : {"NUL", "nul.ans", "Con", "aux.x", "PRN.TXT", "COM1", "com9.ans", "LPT1", "lpt9.a"}) {
    EXPECT_TRUE(IsDeviceName(device)) << device;
  }
  // The whole part before the dot has to match: .NUL has nothing there, and the digit 0 is outside
  // 1 to 9.
  for (const char* file : {"NULL", "COM", "COM0", "COM10", "LPT0.ANS", "CONS", "", ".NUL", "AUXX.TXT"}) {
    EXPECT_FALSE(IsDeviceName(file)) << file;
  }
}

TEST(ShortNames, CollisionsTakeTheNextNumberWhateverTheOrderGiven) {
  std::vector<std::string> hosts = {"sunset.ans", "SUNSET.ANS", "Sunset.ans", "SUNSET~1.ANS", "sunset one.ans"};
  // The other three take ~2, ~3 and ~4 in byte order: capital S sorts before small s, and a blank
  // before a dot.
  std::map<std::string, std::string> expected = {
      // The capital spelling keeps the name; the literal SUNSET~1.ANS keeps
      // its own, so the aliases skip it.
      {"SUNSET.ANS", "SUNSET.ANS"},
      {"SUNSET~1.ANS", "SUNSET~1.ANS"},
      {"Sunset.ans", "SUNSET~2.ANS"},
      {"sunset one.ans", "SUNSET~3.ANS"},
      {"sunset.ans", "SUNSET~4.ANS"},
  };
  // next_permutation reaches all 120 orders only when it starts from the sorted one.
  std::sort(hosts.begin(), hosts.end());
  do {
    EXPECT_EQ(NamesOf(hosts), expected);
  } while (std::next_permutation(hosts.begin(), hosts.end()));
}

TEST(ShortNames, TenOrMoreAliasesShortenTheBasis) {
  std::vector<std::string> hosts;
  // Counting from 101 keeps the numbers at three digits, so text order agrees with list order and
  // dos[i] can be checked by index.
  for (int i = 1; i <= 12; ++i) hosts.push_back("longname " + std::to_string(100 + i) + ".txt");
  std::vector<std::string> dos = ShortNamesOf(hosts);
  EXPECT_EQ(dos[0], "LONGNA~1.TXT");
  EXPECT_EQ(dos[8], "LONGNA~9.TXT");
  // A two-digit number takes three bytes with its tilde, leaving five of the eight for the basis.
  EXPECT_EQ(dos[9], "LONGN~10.TXT");
  EXPECT_EQ(dos[11], "LONGN~12.TXT");
  // Sorting puts equal names side by side for adjacent_find. It also breaks the match with hosts,
  // so the checks by index come first.
  std::sort(dos.begin(), dos.end());
  EXPECT_EQ(std::adjacent_find(dos.begin(), dos.end()), dos.end()) << "two entries share a DOS name";
}

TEST(ShortNames, PatternsMatchAsDosMatches) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // Blank padding decides most rows. "*" leaves the extension blank, so it matches NOEXT but not
  // A.B. Five '?' accept ABCD, whose fifth byte is a blank, but the sixth byte of ABCDEF meets a
  // blank in the pattern. Text after '*' in the same part is ignored, and a basis is cut at eight
  // bytes.
  const Case cases[] = {
      {"*.ANS", "SUNSET.ANS", true},    {"*.ANS", "SUNSET~1.ANS", true}, {"*.ANS", "SUNSET~1.BAK", false},
      {"*.ANS", "SUNSET", false},       {"*.ANS", "A.AN", false},        {"*.ans", "A.ANS", true},
      {"*.??_", "ZANPRO.EX_", true},    {"*.??_", "A.___", true},        {"*.??_", "A.C_", false},
      {"*.??_", "A._", false},          {"*.??_", "A.EXE", false},       {"*.??_", "NOEXT", false},
      {"*", "NOEXT", true},             {"*", "A.B", false},             {"*.*", "NOEXT", true},
      {"*.*", "A.B", true},             {"?????.ANS", "ABCDE.ANS", true}, {"?????.ANS", "ABCD.ANS", true},
      {"?????.ANS", "ABCDEF.ANS", false}, {"S*.ANS", "SUNSET.ANS", true}, {"S*.ANS", "A.ANS", false},
      {"SUN*SET.ANS", "SUNRISE.ANS", true}, {"A?C", "ABC", true},        {"A?C", "ABD", false},
      {"SUNSET.ANS", "SUNSET.ANS", true}, {"SUNSETXYZ.ANS", "SUNSETXY.ANS", true}, {"*.A*", "X.ANS", true},
      {"", "A", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FcbMatches(ToFcbName(c.pattern), ToFcbName(c.name)), c.matches) << c.pattern << " ~ " << c.name;
  }
}

}  // namespace
}  // namespace machine
