// End to end: the folder the `dist` target makes, installed by its own
// zaninst into a folder the user types, and zanpro run from there with ZAN
// set to it; and the host install into a prefix.
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "installer/zaninst_fixture.h"

#ifndef ZAN_DIST_DIR
#define ZAN_DIST_DIR ""
#endif
#ifndef ZAN_DIST_READY
// Left at 0, this makes the fixture's SetUp skip its tests, so the fallback folder and command
// above and below serve only to let the file compile.
#define ZAN_DIST_READY 0
#endif
#ifndef ZAN_CMAKE_COMMAND
#define ZAN_CMAKE_COMMAND "cmake"
#endif
#ifndef ZAN_BUILD_DIR
#define ZAN_BUILD_DIR "."
#endif

namespace zaninst_test {
namespace {

namespace fs = std::filesystem;

// Kept apart from the installer's own table, so a new packed extension needs a row in both.
// Lookups with at() throw on an extension that has no row.
const std::map<std::string, std::string> kInstalledExtension = {
    {"DO_", "DOC"}, {"NE_", "NEW"}, {"EX_", "EXE"}, {"DI_", "DIZ"}, {"AN_", "ANS"}, {"ZA_", "ZAN"}};

// The shortest name accepted has one character before the dot: "A.DO_" has 5 characters and its
// dot at index 1. Names such as "zaninst" and "zancom" fail the test.
bool IsPacked(const std::string& name) {
  return name.size() >= 5 && name[name.size() - 4] == '.' && name.back() == '_';
}

// "ZANPRO.EX_" keeps its first 7 characters, dot included, and gains "EXE". Call it only for names
// that passed IsPacked: a shorter name or an unknown extension throws.
std::string InstalledName(const std::string& packed) {
  return packed.substr(0, packed.size() - 3) + kInstalledExtension.at(packed.substr(packed.size() - 3));
}

// stat follows symbolic links, so a link to a program counts too; a missing path gives false.
bool Executable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

class Distribution : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here keeps the test body from running. Once the target is declared ready, a missing
    // folder is a failure, not a skip.
    if (!ZAN_DIST_READY) GTEST_SKIP() << "the dist target needs every program of the suite";
    ASSERT_TRUE(fs::is_directory(ZAN_DIST_DIR)) << ZAN_DIST_DIR;
  }
};

// Views the one picture of `pictures`, exports it with F1 and quits: the
// browser, the viewer and the export of an installed suite.
void ViewAndExport(const std::string& zanpro, const std::string& zan, const std::string& pictures) {
  Session s;
  // A failed ASSERT leaves only this helper; the calling test goes on to its comparison of the
  // exported file.
  ASSERT_TRUE(s.Start(zanpro, {}, pictures, {"ZAN=" + zan})) << s.error();
  ASSERT_EQ(s.WaitIdle(), Session::State::kWaitingForKey);
  EXPECT_EQ(s.Row(14, 3, 19), "ENTER   = View File");
  EXPECT_NE(s.Row(1, 30, 14).find("ZANDEMO.ANS"), std::string::npos) << s.Row(1);
  ASSERT_EQ(s.Keys("{ENTER}"), Session::State::kWaitingForKey);
  EXPECT_EQ(s.Row(0, 0, 4), "\xB0\xB0\xB0\xB0") << "the picture is shown";
  ASSERT_EQ(s.Keys("{F1}"), Session::State::kWaitingForKey);
  EXPECT_EQ(s.Row(11, 26, 17), "Lines Saved .... ");
  ASSERT_EQ(s.Keys("{ENTER}{ESC}"), Session::State::kWaitingForKey);
  EXPECT_EQ(s.Row(14, 3, 19), "ENTER   = View File") << "back in the browser";
  ASSERT_EQ(s.Keys("{ESC}"), Session::State::kExited);
  EXPECT_EQ(s.exit_code(), 0);
}

TEST_F(Distribution, HoldsTheSuiteUnderPackedNames) {
  std::vector<std::string> names = zantest::ListFolder(ZAN_DIST_DIR);
  for (const char* n : {"ZANPRO.EX_", "ZANC.EX_", "ZANCLONG.EX_", "ZANCOM.EX_", "ZANPRO.DO_", "FILE_ID.DI_",
                        "WHATS.NE_", "ZANDEMO.AN_", "ZANDEMO.ZA_", "zaninst", "zancom"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
  }
  int packed = 0;
  for (const std::string& n : names) {
    if (!IsPacked(n)) continue;
    ++packed;
    // count() rather than at(), so an unknown extension is reported by name instead of ending the
    // test with an exception.
    EXPECT_TRUE(kInstalledExtension.count(n.substr(n.size() - 3)) == 1) << n << " has no installed extension";
  }
  // The installer stops listing at its limit without an error, so a 21st file would be left out
  // while the closing screen still reported success.
  EXPECT_LE(packed, 20) << "zaninst installs 20 files at most";
  // The packed programs are the programs themselves.
  for (const auto& [packed_name, program] : std::map<std::string, std::string>{
           {"ZANPRO.EX_", "zanpro"}, {"ZANC.EX_", "zanc"}, {"ZANCLONG.EX_", "zanclong"}, {"ZANCOM.EX_", "zancom"}}) {
    // Packing changes only the name, not the bytes, which is why a plain COPY is enough to install
    // them.
    EXPECT_EQ(zantest::ReadFile(std::string(ZAN_DIST_DIR) + "/" + packed_name),
              zantest::ReadFile(zantest::Program(program)))
        << packed_name;
  }
  EXPECT_EQ(zantest::ReadFile(std::string(ZAN_DIST_DIR) + "/ZANPRO.DO_"),
            zantest::ReadFile(zantest::SourceDir() + "/docs/ZANPRO.DOC"));
}

TEST_F(Distribution, InstallsWhereTheUserSaysAndRunsFromThere) {
  TempDir dir;
  // The installer writes TEMP.BAT into its current directory, so it works on a copy and leaves the
  // built folder alone.
  fs::copy(ZAN_DIST_DIR, dir / "DIST", fs::copy_options::recursive);
  dir.MakeDirectory("ZAN");
  Session s;
  ASSERT_TRUE(s.Start(dir / "DIST/zaninst", {}, dir / "DIST")) << s.error();
  // The path is relative to DIST, the session's working directory, and so reaches the sibling
  // folder ZAN.
  ASSERT_EQ(s.Keys("..\\ZAN{ENTER}"), Session::State::kWaitingForKey);
  EXPECT_EQ(s.Row(6, 6, 58), "ZANPRO v2.6 is now installed onto your system. Please read");
  ASSERT_EQ(s.Keys("{ENTER}"), Session::State::kExited);
  EXPECT_EQ(s.exit_code(), 0);

  std::vector<std::string> expected;
  for (const std::string& n : zantest::ListFolder(dir / "DIST")) {
    if (!IsPacked(n)) continue;
    std::string installed = InstalledName(n);
    expected.push_back(installed);
    EXPECT_EQ(dir.Read("ZAN/" + installed), dir.Read("DIST/" + n)) << installed;
    if (n.ends_with(".EX_")) {
      EXPECT_TRUE(Executable(dir / ("ZAN/" + installed))) << installed << " must stay a program";
    }
  }
  std::sort(expected.begin(), expected.end());
  // Equality of the whole listing also catches leftovers, such as the TEST.000 probe file.
  EXPECT_EQ(zantest::ListFolder(dir / "ZAN"), expected);
  EXPECT_FALSE(dir.Exists("DIST/TEMP.BAT"));

  // The picture gets a folder of its own: an export made inside ZAN would overwrite the installed
  // ZANDEMO.ZAN, and the comparison below would read one file twice.
  dir.MakeDirectory("PICS");
  dir.Write("PICS/ZANDEMO.ANS", dir.Read("ZAN/ZANDEMO.ANS"));
  ViewAndExport(dir / "ZAN/ZANPRO.EXE", dir / "ZAN", dir / "PICS");
  // The installed sample export is the one ZANPRO makes of the sample.
  EXPECT_EQ(dir.Read("PICS/ZANDEMO.ZAN"), dir.Read("ZAN/ZANDEMO.ZAN"));
}

TEST_F(Distribution, HostInstallPutsTheCommandsOnPath) {
  TempDir prefix;
  ASSERT_EQ(
      zantest::RunCommand({ZAN_CMAKE_COMMAND, "--install", ZAN_BUILD_DIR, "--prefix", prefix.path()}).exit_code,
      0);
  for (const char* p : {"zanpro", "zanc", "zanclong", "zancom", "zanrun", "zaninst"}) {
    EXPECT_TRUE(Executable(prefix / (std::string("lib/zan/") + p))) << p;
  }
  for (const char* p : {"zanpro", "zanrun", "zancom"}) {
    std::string link = prefix / (std::string("bin/") + p);
    EXPECT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_FALSE(fs::read_symlink(link).is_absolute()) << "a staged install must stay movable";
    std::error_code ec;
    // Both sides are resolved, so a temporary folder that is itself reached through a link still
    // compares equal.
    EXPECT_EQ(fs::canonical(link, ec), fs::canonical(prefix / (std::string("lib/zan/") + p), ec)) << p;
    EXPECT_TRUE(prefix.Exists(std::string("share/man/man1/") + p + ".1")) << p;
  }
  EXPECT_EQ(prefix.Read("share/doc/zan/ZANPRO.DOC"), zantest::ReadFile(zantest::SourceDir() + "/docs/ZANPRO.DOC"));

  prefix.MakeDirectory("PICS");
  prefix.Write("PICS/ZANDEMO.ANS", prefix.Read("share/doc/zan/samples/ZANDEMO.ANS"));
  // Started through the link in bin, while ZAN names the real folder under lib.
  ViewAndExport(prefix / "bin/zanpro", prefix / "lib/zan", prefix / "PICS");
  EXPECT_EQ(prefix.Read("PICS/ZANDEMO.ZAN"), zantest::ReadFile(std::string(ZAN_DIST_DIR) + "/ZANDEMO.ZA_"));
}

}  // namespace
}  // namespace zaninst_test
