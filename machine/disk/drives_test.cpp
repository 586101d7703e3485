/*
 * Checks how DOS names and host files are matched: resolving paths, naming files to be created,
 * searching with wildcards, and turning host paths back into DOS paths. The DrivesTest cases begin
 * with a host folder that SetUp fills, and some add files of their own. A test then picks the
 * current directory, where names without a root start, and builds a Drives whose C: is either the
 * host's root or a folder in it. The expected aliases follow from FolderNames, where valid 8.3
 * names claim themselves first and the others are numbered in byte order, so a file added to the
 * shared folder can renumber aliases and shift search results.
 */
#include "machine/disk/drives.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/disk/dos_files.h"
#include "machine/disk/dos_test_fixture.h"

namespace machine {
namespace {

struct Found {
  std::string name;
  // Held as an int so that a failed comparison prints a number; a std::uint8_t would be streamed
  // as a character.
  int attributes;
  bool operator==(const Found&) const = default;
};
// GoogleTest finds this operator by argument-dependent lookup and uses it to print mismatched
// vectors of Found.
std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << f.name << "/" << std::hex << f.attributes;
}

// Every match of a search, through the DTA as a DOS program sees it.
DosError Search(Drives& drives, std::string_view pattern, std::uint8_t mask, std::vector<Found>& found) {
  // One DTA serves the whole search, because FindNext takes nothing else and must find its place
  // in it.
  std::array<std::uint8_t, kDtaBytes> dta{};
  found.clear();
  DosError e = drives.FindFirst(pattern, mask, dta);
  while (e == DosError::kNone) {
    // The name in the DTA ends in a zero byte, so it converts as a C string.
    found.push_back({reinterpret_cast<const char*>(&dta[kDtaName]), dta[kDtaAttributes]});
    e = drives.FindNext(dta);
  }
  // The code that ended the loop, so a search with matches also returns kNoMoreFiles. A caller
  // tells a failed FindFirst from an exhausted search by this code, not by an empty `found`.
  return e;
}

class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // folder.
    ASSERT_FALSE(folder_.path().empty());
    dostest::MakePictureFolder(folder_);
  }
  // GoogleTest builds a new fixture object for each test, so files that one test adds do not show
  // up in another.
  dostest::Folder folder_;
};

TEST_F(DrivesTest, PictureSearchGivesTheNamesAndAttributesDosWouldShow) {
  dostest::InDirectory here(folder_.path());
  ASSERT_TRUE(here.ok());
  Drives drives("/");
  std::vector<Found> found;
  // Mask 0 still brings read-only and archive files: LOCKED.ANS has 0x21, read-only 0x01 plus
  // archive 0x20. Hidden files and directories have to be asked for. "sunset two.ans" is SUNSET~2
  // because the stem SUNSET~1 belongs to the .BAK file seen below, and FreeAlias passes over a
  // stem in use with any extension.
  EXPECT_EQ(Search(drives, "*.ANS", 0, found), DosError::kNoMoreFiles);
  // Host name byte order: Locked.ans, Sunset.ans, a+b.ans, sunset two.ans.
  std::vector<Found> expected = {
      {"LOCKED.ANS", 0x21}, {"SUNSET.ANS", 0x20}, {"A_B~1.ANS", 0x20}, {"SUNSET~2.ANS", 0x20}};
  EXPECT_EQ(found, expected);

  // The same search again, and with a lower-case pattern: the same order.
  std::vector<Found> again;
  Search(drives, "*.ans", 0, again);
  EXPECT_EQ(again, expected);

  Search(drives, "*.ANS", kDosHidden, found);
  // Stops here on an empty result, since found[0] below would be out of bounds.
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0], (Found{"HIDDEN~1.ANS", 0x22}));
  // The hidden bit adds to the ordinary matches and does not replace them: the four from before
  // plus HIDDEN~1.ANS.
  EXPECT_EQ(found.size(), expected.size() + 1);

  // The directory bit adds SUB beside the files. HIDDEN~1.ANS stays out, as its own bit is not in
  // the mask, and no "." or ".." entries are expected.
  Search(drives, "*.*", kDosDirectory, found);
  std::vector<Found> everything = {{"LOCKED.ANS", 0x21}, {"SUNSET~1.BAK", 0x20}, {"SUNSET.ANS", 0x20},
                                   {"A_B~1.ANS", 0x20},  {"SUB", 0x10},          {"SUNSET~2.ANS", 0x20}};
  EXPECT_EQ(found, everything);
}

TEST_F(DrivesTest, EveryNameFoundOpensItsOwnFile) {
  dostest::InDirectory here(folder_.path());
  Drives drives("/");
  DosFiles files(drives);
  std::vector<DirectoryEntry> entries;
  // List takes no mask, so the hidden file is among the entries too.
  ASSERT_EQ(drives.List(folder_.path(), entries), DosError::kNone);
  int opened = 0;
  for (const DirectoryEntry& entry : entries) {
    if ((entry.attributes & kDosDirectory) != 0) continue;
    DosHandle h = 0;
    ASSERT_EQ(files.Open(entry.dos_name, AccessMode::kRead, h), DosError::kNone) << entry.dos_name;
    std::uint8_t buffer[64];
    std::size_t n = 0;
    EXPECT_EQ(files.Read(h, buffer, sizeof buffer, n), DosError::kNone);
    // Each picture file holds its own host name as its contents, so reading it proves which file
    // the alias opened. The names must fit the 64-byte buffer for this to work.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), n), entry.host_name) << entry.dos_name;
    EXPECT_EQ(files.Close(h), DosError::kNone);
    ++opened;
  }
  // The five files of the "*.*" search above plus the hidden one. The count keeps the loop from
  // passing on a short or empty list.
  EXPECT_EQ(opened, 6);
}

TEST_F(DrivesTest, PathsResolveOrFailWithTheDosCode) {
  // With sub as the current directory, "INNER.TXT" and "C:INNER.TXT" must start in sub, while
  // "\sunset.ANS" must start at the root of C:.
  dostest::InDirectory here(folder_ / "sub");
  ASSERT_TRUE(here.ok());
  // C: is the fixture folder here, as ZAN_DRIVE_C would map it.
  Drives drives(folder_.path());
  const std::string root = folder_.path();
  struct Case {
    const char* dos;
    DosError error;
    std::string host;
  };
  // A missing last part gives kFileNotFound, but a missing folder before it, or a file used as
  // one, gives kPathNotFound. So do "..", once it climbs above the root of C:, wildcards and
  // forbidden characters. A+B.ANS therefore fails although a+b.ans exists, and the file is reached
  // as A_B~1.ANS. A space is allowed. A colon marks a drive only as the second character: "1:\X"
  // is a bad drive, "C:\A:B" a bad path.
  const Case cases[] = {
      {"C:\\Sunset.ans", DosError::kNone, root + "/Sunset.ans"},
      {"c:\\SUNSET.ANS", DosError::kNone, root + "/Sunset.ans"},
      {"\\sunset.ANS", DosError::kNone, root + "/Sunset.ans"},
      {"C:/SUB/INNER.TXT", DosError::kNone, root + "/sub/Inner.txt"},
      {"C:/sub\\inner.txt", DosError::kNone, root + "/sub/Inner.txt"},
      {"C:\\\\sub//\\inner.txt", DosError::kNone, root + "/sub/Inner.txt"},
      {"INNER.TXT", DosError::kNone, root + "/sub/Inner.txt"},
      {"C:INNER.TXT", DosError::kNone, root + "/sub/Inner.txt"},
      {"..\\SUNSET~2.ANS", DosError::kNone, root + "/sunset two.ans"},
      {".\\..\\sub\\.\\Inner.TXT", DosError::kNone, root + "/sub/Inner.txt"},
      {"..\\sunset two.ans", DosError::kNone, root + "/sunset two.ans"},
      {"..\\SUNSET TWO.ANS", DosError::kNone, root + "/sunset two.ans"},
      {"..\\A_B~1.ANS", DosError::kNone, root + "/a+b.ans"},
      {"..\\SUNSET.ANS.", DosError::kNone, root + "/Sunset.ans"},
      {"C:\\", DosError::kNone, root},
      {"C:\\SUB\\", DosError::kNone, root + "/sub"},
      {"..", DosError::kNone, root},
      {"", DosError::kNone, root + "/sub"},
      {"C:\\..", DosError::kPathNotFound, ""},
      {"C:\\SUB\\..\\..\\SUNSET.ANS", DosError::kPathNotFound, ""},
      {"C:\\NOSUCH.ANS", DosError::kFileNotFound, ""},
      {"C:\\NOSUCH\\X.ANS", DosError::kPathNotFound, ""},
      {"C:\\SUNSET.ANS\\X", DosError::kPathNotFound, ""},
      {"D:\\SUNSET.ANS", DosError::kInvalidDrive, ""},
      {"a:SUNSET.ANS", DosError::kInvalidDrive, ""},
      {"1:\\X", DosError::kInvalidDrive, ""},
      {"C:\\SUN*.ANS", DosError::kPathNotFound, ""},
      {"C:\\SUNSET.AN?", DosError::kPathNotFound, ""},
      {"C:\\A+B.ANS", DosError::kPathNotFound, ""},
      {"C:\\A|B.ANS", DosError::kPathNotFound, ""},
      {"C:\\A>B.ANS", DosError::kPathNotFound, ""},
      {"C:\\A<B.ANS", DosError::kPathNotFound, ""},
      {"C:\\S\x01NSET.ANS", DosError::kPathNotFound, ""},
      {"C:\\SUB\x1B\\INNER.TXT", DosError::kPathNotFound, ""},
      {"C:\\A:B", DosError::kPathNotFound, ""},
      {"C:\\*\\INNER.TXT", DosError::kPathNotFound, ""},
  };
  for (const Case& c : cases) {
    std::string host;
    EXPECT_EQ(drives.Resolve(c.dos, host), c.error) << c.dos;
    // What `host` holds after a failure is left open, so callers should not rely on it.
    if (c.error == DosError::kNone) {
      EXPECT_EQ(host, c.host) << c.dos;
    }
  }
}

TEST_F(DrivesTest, HostPathsWithBothSeparatorsOnTheHostRoot) {
  folder_.MakeDirectory("opt");
  folder_.MakeDirectory("opt/zan");
  // Empty, because only its path is tested.
  folder_.Write("opt/zan/zanc", "");
  // With the host's root as C:, an absolute host path is also a valid DOS path, so either kind of
  // separator, or a run of both, may appear in it.
  Drives drives("/");
  // ZAN=/…/opt/zan gives the program directory "/…/opt/zan\" and its ZANC.
  std::string host;
  EXPECT_EQ(drives.Resolve(folder_.path() + "/opt/zan\\ZANC", host), DosError::kNone);
  EXPECT_EQ(host, folder_ / "opt/zan/zanc");
  EXPECT_EQ(drives.Resolve(folder_.path() + "/opt/zan/\\zanc", host), DosError::kNone);
  EXPECT_EQ(host, folder_ / "opt/zan/zanc");
  // The drive letter and the capitals in OPT\ZAN change nothing: the result is spelled as the host
  // spells it, with single forward slashes.
  EXPECT_EQ(drives.Resolve("C:" + folder_.path() + "\\OPT\\ZAN\\ZANC", host), DosError::kNone);
  EXPECT_EQ(host, folder_ / "opt/zan/zanc");
  // The missing part is a folder, not the last name, hence the path error.
  EXPECT_EQ(drives.Resolve(folder_.path() + "/opt/nozan\\ZANC", host), DosError::kPathNotFound);
}

TEST_F(DrivesTest, CreationFindsTheFileInAnyCaseOrNamesItInCapitals) {
  dostest::InDirectory here(folder_.path());
  Drives drives("/");
  struct Case {
    const char* dos;
    DosError error;
    bool exists;
    std::string host;
  };
  // A missing last name is no error here, but its folder must exist. "SUB\" fails because it names
  // no file to create. The trailing dot of "sub\new." is dropped, and the folder keeps its host
  // spelling while the new name gets capitals: sub/NEW.
  const Case cases[] = {
      {"sunset.ans", DosError::kNone, true, folder_ / "Sunset.ans"},
      {"SUNSET~2.ANS", DosError::kNone, true, folder_ / "sunset two.ans"},
      {"new.zan", DosError::kNone, false, folder_ / "NEW.ZAN"},
      {"sub\\new.", DosError::kNone, false, folder_ / "sub/NEW"},
      {"NOSUCH\\NEW.ZAN", DosError::kPathNotFound, false, ""},
      {"SUB\\", DosError::kPathNotFound, false, ""},
      {"NEW?.ZAN", DosError::kPathNotFound, false, ""},
      {"E:NEW.ZAN", DosError::kInvalidDrive, false, ""},
  };
  for (const Case& c : cases) {
    std::string host;
    bool exists = false;
    EXPECT_EQ(drives.ResolveForCreate(c.dos, host, exists), c.error) << c.dos;
    if (c.error != DosError::kNone) continue;
    EXPECT_EQ(exists, c.exists) << c.dos;
    EXPECT_EQ(host, c.host) << c.dos;
  }
}

TEST_F(DrivesTest, SearchErrorsAndTheDistributionPattern) {
  folder_.MakeDirectory("dist");
  for (const char* name : {"ZANPRO.EX_", "zanc.ex_", "README.TX_", "NOTES.C_", "PLAIN.EXE", "X._"}) {
    folder_.Write(std::string("dist/") + name, name);
  }
  // Its name fits the pattern, so its absence from the results shows that mask 0 leaves
  // directories out.
  folder_.MakeDirectory("dist/DIR.EX_");
  dostest::InDirectory here(folder_.path());
  Drives drives("/");
  std::vector<Found> found;
  EXPECT_EQ(Search(drives, "DIST\\*.??_", 0, found), DosError::kNoMoreFiles);
  std::vector<Found> expected = {{"README.TX_", 0x20}, {"ZANPRO.EX_", 0x20}, {"ZANC.EX_", 0x20}};
  EXPECT_EQ(found, expected);

  // A search with no match at all ends with the same code as one that ran out, whereas a bad
  // folder, drive or character gives its own error. Wildcards are accepted in the last part of the
  // path only.
  EXPECT_EQ(Search(drives, "*.XYZ", 0, found), DosError::kNoMoreFiles);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(Search(drives, "NOSUCH\\*.ANS", 0, found), DosError::kPathNotFound);
  EXPECT_EQ(Search(drives, "S*\\*.ANS", 0, found), DosError::kPathNotFound);
  EXPECT_EQ(Search(drives, "D:*.ANS", 0, found), DosError::kInvalidDrive);
  EXPECT_EQ(Search(drives, "A+*.ANS", 0, found), DosError::kPathNotFound);
  // The volume bit asks for a label, so even the .ANS files that fit the pattern are not returned.
  EXPECT_EQ(Search(drives, "*.ANS", kDosVolume, found), DosError::kNoMoreFiles);
  EXPECT_TRUE(found.empty());
}

TEST_F(DrivesTest, SearchesInSeparateDtasGoOnIndependently) {
  dostest::InDirectory here(folder_.path());
  Drives drives("/");
  std::array<std::uint8_t, kDtaBytes> a{}, b{};
  ASSERT_EQ(drives.FindFirst("*.ANS", 0, a), DosError::kNone);
  ASSERT_EQ(drives.FindFirst("SUB\\*.*", 0, b), DosError::kNone);
  EXPECT_STREQ(reinterpret_cast<const char*>(&b[kDtaName]), "INNER.TXT");
  // The second search ends while the first is still under way; the first must then go on to its
  // second match, SUNSET.ANS after LOCKED.ANS.
  EXPECT_EQ(drives.FindNext(b), DosError::kNoMoreFiles);
  ASSERT_EQ(drives.FindNext(a), DosError::kNone);
  EXPECT_STREQ(reinterpret_cast<const char*>(&a[kDtaName]), "SUNSET.ANS");
  // Compares the lowest byte of the little-endian size, which is enough for the file's 10 bytes.
  EXPECT_EQ(a[kDtaSize], std::string("Sunset.ans").size());
  // A DTA that never held a search, or garbage in its reserved bytes.
  std::array<std::uint8_t, kDtaBytes> fresh{};
  EXPECT_EQ(drives.FindNext(fresh), DosError::kNoMoreFiles);
  fresh.fill(0xFF);
  EXPECT_EQ(drives.FindNext(fresh), DosError::kNoMoreFiles);
}

TEST_F(DrivesTest, HostPathsShowAsTheDosPathsThatNameThem) {
  folder_.MakeDirectory("My Art");
  folder_.MakeDirectory("My Art/old");
  // Relative and empty host paths in the table start from here, and the space in the folder's name
  // forces an alias, MYART~1.
  dostest::InDirectory here(folder_ / "My Art");
  ASSERT_TRUE(here.ok());
  // C: is the fixture folder, as ZAN_DRIVE_C would map it.
  Drives drives(folder_.path());
  struct Case {
    std::string host;
    const char* dos;
  };
  const Case cases[] = {
      {folder_.path(), "C:\\"},
      {folder_.path() + "/", "C:\\"},
      {folder_ / "sub", "C:\\SUB"},
      {folder_ / "My Art", "C:\\MYART~1"},
      {folder_ / "My Art/old", "C:\\MYART~1\\OLD"},
      {folder_ / "sub/../My Art//./old", "C:\\MYART~1\\OLD"},
      {".", "C:\\MYART~1"},
      {"old", "C:\\MYART~1\\OLD"},
      {"../sub", "C:\\SUB"},
      {"", "C:\\MYART~1"},
      // Outside C: the host's names, in capitals.
      {"/no such/place", "C:\\NO SUCH\\PLACE"},
  };
  for (const Case& c : cases) {
    const std::string dos = drives.DosPathOf(c.host);
    EXPECT_EQ(dos, c.dos) << c.host;
    // Skips the way back for an absolute path outside the fixture folder, which exists on neither
    // side. Relative and empty paths stay in, as they start in My Art.
    if (c.host[0] == '/' && c.host.compare(0, folder_.path().size(), folder_.path()) != 0) continue;
    // Each DOS path names the folder it came from.
    std::string host;
    EXPECT_EQ(drives.Resolve(dos, host), DosError::kNone) << dos;
    // Compares the folders themselves, since the host path given may hold "..", "." or doubled
    // slashes. An empty path stands for the current directory and is replaced by ".", because
    // equivalent needs a path that exists.
    EXPECT_TRUE(std::filesystem::equivalent(host, c.host.empty() ? "." : c.host)) << dos;
  }

  // Above C:'s root: outside C:, shown by the host's names in capitals.
  Drives in_art(folder_ / "My Art");
  std::string outside = "C:" + folder_.path() + "/SUB";
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 0x7F can be in a plain char.
  for (char& ch : outside) ch = ch == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(in_art.DosPathOf("../sub"), outside);
  EXPECT_EQ(in_art.DosPathOf(folder_ / "My Art/../sub"), outside);

  // On the host's root as C: the whole path, and it resolves back.
  Drives whole("/");
  const std::string dos = whole.DosPathOf(folder_ / "My Art/old");
  // The expected ending is 12 characters long, 8 for \MYART~1 and 4 for \OLD. The part before it
  // is not compared, because the folders above the fixture depend on the host and may have aliases
  // themselves.
  EXPECT_EQ(dos.rfind("\\MYART~1\\OLD"), dos.size() - 12) << dos;
  std::string host;
  ASSERT_EQ(whole.Resolve(dos, host), DosError::kNone) << dos;
  EXPECT_EQ(host, folder_ / "My Art/old");
}

TEST(NullDevice, NulWithAnyExtensionInAnyFolderOfC) {
  // The answer comes from the text alone, so the folders need not exist. The last part, without
  // its extension, must be NUL in any case. "NUL\" has nothing after its separator and "NUL\X"
  // ends in X, so neither counts. Another drive, a wildcard or a forbidden character anywhere in
  // the path also rules it out.
  const struct {
    const char* path;
    bool null_device;
  } cases[] = {
      {"NUL", true},          {"nul", true},           {"Nul.txt", true},   {"NUL.", true},
      {"SUB\\NUL", true},     {"C:\\ANY\\nul.ans", true}, {"c:nul", true},     {"/no/such/NUL.X", true},
      {"NULL", false},        {"ANUL", false},         {"NUL\\", false},    {"NUL\\X", false},
      {"D:NUL", false},       {"NUL.*", false},        {"N?L", false},      {"SUB|X\\NUL", false},
      {"", false},            {"C:", false},           {"C:\\", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NamesNullDevice(c.path), c.null_device) << c.path;
}

// A name the folder lacked when it was read is found once its file comes,
// under the alias a read of the folder then gives it.
TEST_F(DrivesTest, AFileThatComesAfterTheFolderWasReadIsFoundByItsAlias) {
  dostest::InDirectory here(folder_.path());
  Drives drives("/");
  std::string host;
  // Makes the drives read the folder before the new file arrives, which is the state this test
  // needs.
  ASSERT_EQ(drives.Resolve("SUNSET.ANS", host), DosError::kNone);
  EXPECT_EQ(drives.Resolve("LATEAR~1.ANS", host), DosError::kFileNotFound);
  folder_.Write("late arrival.ans", "late");
  // The folder was written moments ago. For times within two seconds of a reading,
  // FolderNames::UnchangedSinceRead answers false even if they are equal, since a coarse clock
  // could hide a change. The alias is the first six letters of LATEARRIVAL and ~1.
  ASSERT_EQ(drives.Resolve("LATEAR~1.ANS", host), DosError::kNone);
  EXPECT_EQ(host, folder_ / "late arrival.ans");
}

// How a name finds its file: a DOS name the session gave names its own
// file; a host name from a shell is that file first where the drives are
// told so; any other name is the folder's first host name with the same
// code page 437 capitals whose file is still there; a name the folder lacks
// names nothing, and is created as written, in capitals.
TEST(DrivesLookUp, NamesFindTheirFilesInAnyCaseAliasAndCodePage) {
  dostest::Folder folder;
  // The three spellings of chat.ans are separate files only on a host file system that tells case
  // apart. The literal with the umlaut is split because the "be" after it would otherwise be read
  // as more digits of the hex escape.
  for (const char* name : {"CHAT.ANS", "Chat.ans", "chat.ans", "Long Name.ans", "long name.ans",
                           "My Best Picture.ans", "\xC3\x9C" "ber lange Nacht.ans", "gone first.ans",
                           "Gone First.ans"}) {
    folder.Write(name, name);
  }
  dostest::InDirectory here(folder.path());
  ASSERT_TRUE(here.ok());
  struct Case {
    const char* name;
    bool from_shell;
    const char* host;     // "" for none
    const char* created;  // where a create of the name goes, where it names none
  };
  // CHAT.ANS is a valid 8.3 name and claims itself. Chat.ans and chat.ans then take CHAT~1 and
  // CHAT~2, in byte order. Where several spellings fit and none is exact, the same order decides:
  // "Long Name.ans" comes before "long name.ans" because L sorts before l.
  const Case cases[] = {
      {"chat.ans", false, "CHAT.ANS", ""},  // the DOS name CHAT.ANS is CHAT.ANS's own
      {"chat.ans", true, "chat.ans", ""},
      {"Chat.ans", true, "Chat.ans", ""},
      {"CHAT~1.ANS", false, "Chat.ans", ""},
      {"CHAT~2.ANS", false, "chat.ans", ""},
      {"LONG NAME.ANS", false, "Long Name.ans", ""},  // the first of the folder's spellings
      {"long name.ans", false, "long name.ans", ""},  // its exact host name
      {"long NAME.ans", true, "Long Name.ans", ""},
      {"my best picture.ANS", false, "My Best Picture.ans", ""},
      {"MYBEST~1.ANS", false, "My Best Picture.ans", ""},
      {"\xC3\xBC" "BER LANGE NACHT.ANS", true, "\xC3\x9C" "ber lange Nacht.ans", ""},  // UTF-8, from the host
      {"\x81" "BER LANGE NACHT.ANS", false, "\xC3\x9C" "ber lange Nacht.ans", ""},  // code page 437
      {"GONE FIRST.ANS", false, "gone first.ans", ""},  // its first spelling's file is gone
      {"ZANMENU.DAT", false, "", "ZANMENU.DAT"},
      {"zanmenu.dat", true, "", "ZANMENU.DAT"},
      {"LONG NAME.ANSI", false, "", "LONG NAME.ANSI"},
  };
  // The folder is read, then a file of it goes.
  Drives drives("/");
  std::string host;
  // The first spelling is found while its file exists. Once that is removed, the same name has to
  // pass over the remembered entry and reach "gone first.ans".
  ASSERT_EQ(drives.Resolve("GONE FIRST.ANS", host), DosError::kNone);
  EXPECT_EQ(host, folder / "Gone First.ans");
  ASSERT_EQ(std::remove((folder / "Gone First.ans").c_str()), 0);
  // The plain DOS names must go first: PreferExactHostNames changes the shared `drives`, and
  // nothing here turns it off again.
  for (bool from_shell : {false, true}) {
    if (from_shell) drives.PreferExactHostNames();
    for (const Case& c : cases) {
      if (c.from_shell != from_shell) continue;
      SCOPED_TRACE(std::string(c.name) + (from_shell ? " from a shell" : ""));
      const bool found = *c.host != '\0';
      EXPECT_EQ(drives.Resolve(c.name, host), found ? DosError::kNone : DosError::kFileNotFound);
      if (found) {
        EXPECT_EQ(host, folder / c.host);
      }
      bool exists = false;
      // Must only work out the name and not make the file: ZANMENU.DAT goes through here in the
      // first pass and is still expected to be missing in the second.
      ASSERT_EQ(drives.ResolveForCreate(c.name, host, exists), DosError::kNone);
      EXPECT_EQ(exists, found);
      EXPECT_EQ(host, folder / (found ? c.host : c.created));
    }
  }
}

}  // namespace
}  // namespace machine
