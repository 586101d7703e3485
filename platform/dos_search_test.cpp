// The directory search through the DTA in the program's prefix.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/pc_instance.h"
#include "testing/in_process_console.h"
#include "testing/session_support.h"

namespace {

// Each test searches a fresh temporary directory made the current one, so relative patterns meet
// just what SetUp put there. The PC is shared: StartProgram acts on its first call in the process
// and returns early on later ones.
class DosSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zantest::UseInProcessConsole();
    static char program[] = "zan";
    static char* argv[] = {program, nullptr};
    StartProgram(1, argv);
    char buffer[PATH_MAX];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    saved_directory_ = buffer;
    for (const char* name : {"Sunset.ans", "sunset two.ans", "SUNSET.ANS.BAK", "a+b.ans", ".hidden.ans"}) {
      dir_.Write(name, name);
    }
    dir_.Write("Locked.ans", "Locked.ans", 0444);
    dir_.MakeDirectory("sub");
    dir_.MakeDirectory("dist");
    for (const char* name : {"ZANPRO.EX_", "README.TX_", "NOTES.C_", "PLAIN.EXE"}) dir_.Write(std::string("dist/") + name, "");
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  // Leaves the directory before dir_ is destroyed, which happens after TearDown.
  void TearDown() override { (void)!chdir(saved_directory_.c_str()); }

  // Every name a program's scan would list, and the error value at the end.
  static std::vector<std::string> Scan(const Text& pattern, std::uint8_t attributes, int& error) {
    std::vector<std::string> names;
    // A successful search leaves the error value alone, so one left from an earlier scan would end
    // the loop before the first name.
    error_value = 0;
    Text name = FindFirstFile(pattern, attributes);
    while (error_value == 0) {
      names.emplace_back(name.view());
      // The name found is the DTA's, at offset 1Eh of the DTA at 80h.
      EXPECT_STREQ(reinterpret_cast<const char*>(program_segment_prefix + 0x80 + 0x1E), name.c_str());
      name = FindNextFile();
    }
    EXPECT_TRUE(name.empty());
    error = error_value;
    return names;
  }

  zantest::TempDir dir_;
  std::string saved_directory_;
};

TEST_F(DosSearchTest, ThePictureScanSeesTheDosNames) {
  int error = 0;
  // Names that already fit DOS come first, then the shortened ones; the dot file is absent because
  // attribute 0 asks for no hidden files.
  EXPECT_EQ(Scan("*.ANS", 0, error),
            (std::vector<std::string>{"LOCKED.ANS", "SUNSET.ANS", "A_B~1.ANS", "SUNSET~2.ANS"}));
  EXPECT_EQ(error, 18);
  EXPECT_EQ(program_segment_prefix[0x80 + 0x15], 0x20) << "the attribute of the last match stays in the DTA";
}

TEST_F(DosSearchTest, DistributionPatternAndFailures) {
  int error = 0;
  // The extension needs an underscore in third place: EX_ matches, while C_ has it second and EXE
  // not at all.
  EXPECT_EQ(Scan("DIST\\*.??_", 0, error), (std::vector<std::string>{"README.TX_", "ZANPRO.EX_"}));
  EXPECT_EQ(error, 18);
  EXPECT_TRUE(Scan("*.XYZ", 0, error).empty());
  EXPECT_EQ(error, 18);
  EXPECT_TRUE(Scan("NOSUCH\\*.ANS", 0, error).empty());
  // A missing directory gives 3, path not found, where a search without a match gives 18, no more
  // files.
  EXPECT_EQ(error, 3);
  // Attribute 02h adds hidden files to the ordinary ones, which brings in .hidden.ans.
  EXPECT_EQ(Scan("*.ANS", 0x02, error).front(), "HIDDEN~1.ANS");
  std::vector<std::string> with_directories = Scan("*.*", 0x10, error);
  EXPECT_EQ(std::count(with_directories.begin(), with_directories.end(), "SUB"), 1);
  EXPECT_EQ(std::count(with_directories.begin(), with_directories.end(), "DIST"), 1);
}

}  // namespace
