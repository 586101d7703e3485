// The house's rules (.ci/house-rules): the tracked tree keeps them, and
// each rule is seen to break on one breach planted in a small tree of its
// own (the script and the list of machine/'s folders beside the breach), so
// that a rule that has stopped looking cannot pass unseen.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

#include "testing/folders.h"
#include "testing/run_command.h"

namespace {

using zantest::RunCommand;

// Runs the house-rules script with bash on two kinds of tree and judges it by its exit code and
// output. The first test runs it on the real source tree and expects the one line that says the
// rules hold. The second takes each row of kPlants, builds a small git tree in a temporary
// directory with that row's file in it, runs the copied script there and compares the rules it
// names, as RulesNamed reads them, with the row's rule. Both tests skip when git cannot be run.
bool HaveGit() { return RunCommand({"git", "--version"}).exit_code == 0; }

// The rules a run of the script named ("house rule NAME: ...").
std::set<std::string> RulesNamed(const std::string& out) {
  // A set, so a rule reported for several files counts once and the order of the report does not
  // matter.
  std::set<std::string> rules;
  std::istringstream lines(out);
  std::string line;
  const std::string prefix = "house rule ";
  while (std::getline(lines, line)) {
    // rfind from position 0 can match only at the start of the line. The closing line "house rules
    // hold" does not match, as the prefix has a space after "rule".
    if (line.rfind(prefix, 0) != 0) continue;
    // For "house rule one-spawner: ..." the prefix is 11 long and the colon is at 22, so
    // substr(11, 11) gives "one-spawner". A line with no colon adds nothing.
    const std::size_t colon = line.find(':', prefix.size());
    if (colon != std::string::npos) rules.insert(line.substr(prefix.size(), colon - prefix.size()));
  }
  return rules;
}

TEST(HouseRules, TheTrackedTreeKeepsThem) {
  if (!HaveGit()) GTEST_SKIP() << "git is not installed";
  if (RunCommand({"git", "-C", zantest::SourceDir(), "rev-parse", "--is-inside-work-tree"}).exit_code != 0) {
    GTEST_SKIP() << "the source tree is not a git checkout";
  }
  const zantest::CommandResult r = RunCommand({"bash", zantest::SourceDir() + "/.ci/house-rules"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // The whole output is compared, so an extra line fails the test even when the exit code is 0.
  EXPECT_EQ(r.out, "house rules hold\n") << r.err;
}

// One file planted; `rule` is the one rule it breaks, or empty where the
// tree still holds (what a rule must let pass).
struct Plant {
  const char* name;
  // Empty means an empty string, not null: the test reads its first character.
  const char* rule;
  // Relative to the root of the tree, and inside a folder, since the test looks for that folder in
  // the output.
  const char* path;
  const char* text;
};

// Each name becomes part of a test name, so it must be unique and hold only letters, digits and
// underscores. Some rows differ from a breach mainly in path: the "ZAN" string breaks a rule in
// machine/session/planted.cpp and passes in machine/session/settings.h.
const Plant kPlants[] = {
    {"ProgramIncludesThePc", "programs", "zanpro/planted.cpp", "#include \"machine/pc.h\"\n"},
    {"ProgramNamesMachine", "programs", "command/planted.cpp", "int Rows() { return machine::kScreenRows; }\n"},
    {"MachineHoldsAUsage", "pc-knows-no-program", "machine/disk/planted.cpp", "const char* u = \"Usage: a b\";\n"},
    {"MachineNamesAProgram", "pc-knows-no-program", "machine/video/planted.cpp", "const char* p = \"zanpro\";\n"},
    {"PlatformIncludesAHostHeader", "platform-no-posix", "platform/planted.cpp", "#include <unistd.h>\n"},
    {"CommandIncludesAHostHeader", "command-no-host", "command/planted.cpp", "#include <sys/stat.h>\n"},
    {"CommandUsesTheFilesystem", "command-no-host", "command/planted.cpp",
     "#include <filesystem>\nbool Gone() { return !std::filesystem::exists(\"x\"); }\n"},
    {"CommandCallsTheHost", "command-no-host", "command/planted.cpp", "int Me() { return ::getpid(); }\n"},
    {"ProgramForks", "one-spawner", "zanpro/planted.cpp", "void Start() { fork(); }\n"},
    {"TestExecsWithoutATerminal", "one-spawner", "machine/disk/planted_test.cpp",
     "void Start() { execvp(\"x\", nullptr); }\n"},
    {"FolderIncludesOneAboveIt", "machine-order", "machine/session/planted.h",
     "#include \"machine/terminal/terminal.h\"\n"},
    {"FolderIncludesThePc", "machine-order", "machine/console/planted.cpp", "#include \"machine/pc.h\"\n"},
    {"FolderOutsideTheOrder", "machine-order", "machine/gadgets/planted.cpp", "int x;\n"},
    {"RunnerIncludesPlatform", "host-programs", "zanrun/planted.cpp", "#include \"platform/dos.h\"\n"},
    {"RecordReaderMakesAPc", "host-programs", "zansauce/planted.cpp", "#include \"machine/pc.h\"\n"},
    {"RecordReaderIncludesTheRunner", "host-programs", "zansauce/planted.cpp", "#include \"zanrun/recording.h\"\n"},
    {"PicturesCommandIncludesPlatform", "host-programs", "zanpic/planted.cpp", "#include \"platform/console.h\"\n"},
    {"PicturesCommandMakesAPc", "host-programs", "zanpic/planted.h", "#include \"machine/pc.h\"\n"},
    {"PicturesCommandIncludesTheRunner", "host-programs", "zanpic/planted.cpp", "#include \"zanrun/recording.h\"\n"},
    {"ServiceNamesZan", "pc-knows-no-program", "machine/session/planted.cpp", "const char* n = \"ZAN\";\n"},
    {"ServiceReadsASetting", "settings-read-once", "machine/video/planted.cpp",
     "const char* Font() { return std::getenv(\"ZAN_FONT\"); }\n"},
    {"PlatformReadsTheEnvironment", "settings-read-once", "platform/planted.cpp",
     "extern char** environ;\nconst char* First() { return environ[0]; }\n"},
    {"RunnerReadsASecureSetting", "settings-read-once", "zanrun/planted.cpp",
     "const char* Home() { return ::secure_getenv(\"HOME\"); }\n"},
    {"ProgramReadsASetting", "settings-read-once", "zanpro/planted.cpp",
     "const char* Zan() { return getenv (\"ZAN\"); }\n"},
    {"TheSettingsTableReadsIt", "", "machine/session/settings.cpp",
     "extern char** environ;\nconst char* Term() { return std::getenv(\"TERM\"); }\n"},
    {"TheSettingsTableNamesZan", "", "machine/session/settings.h", "const char* n = \"ZAN\";\n"},
    {"TestReadsTheEnvironment", "", "machine/disk/planted_test.cpp",
     "const char* Tmp() { return std::getenv(\"TMPDIR\"); }\n"},
    {"GetenvNamedInACommentOrAString", "", "platform/planted.cpp",
     "// getenv(\"ZAN\") is the settings'\nconst char* s = \"environ getenv(\";\n"},
    {"FolderIncludesOneBelowIt", "", "machine/terminal/planted.cpp", "#include \"machine/session/clock.h\"\n"},
    {"TestIncludesAnyFolder", "", "machine/session/planted_test.cpp", "#include \"machine/terminal/terminal.h\"\n"},
    {"StartNamedInACommentOrAString", "", "zanpro/planted.cpp", "// fork() here\nconst char* s = \"fork()\";\n"},
    {"PicturesCommandOnMachineAndItsOwn", "", "zanpic/planted.cpp",
     "#include <unistd.h>\n#include \"machine/program/spawn.h\"\n#include \"zanpic/session_pool.h\"\n"},
    {"RunnerOnMachineAndPosix", "", "zanrun/planted.cpp",
     "#include <unistd.h>\n#include \"machine/program/headless_session.h\"\n#include \"zanrun/recording.h\"\n"},
};

// GoogleTest finds this by argument lookup, so it stays in Plant's namespace. Without it a failure
// would print the struct's raw bytes, which are only pointers.
void PrintTo(const Plant& plant, std::ostream* os) { *os << plant.name; }

class PlantedBreach : public testing::TestWithParam<Plant> {};

TEST_P(PlantedBreach, IsNamedByItsRuleAlone) {
  if (!HaveGit()) GTEST_SKIP() << "git is not installed";
  const Plant& plant = GetParam();
  // A fresh directory for each row, so one row's plant cannot show up in another's result.
  zantest::TempDir dir;
  namespace fs = std::filesystem;
  const fs::path root = dir.path();
  for (const char* path : {".ci/house-rules", "machine/CMakeLists.txt"}) {
    fs::create_directories((root / path).parent_path());
    fs::copy_file(fs::path(zantest::SourceDir()) / path, root / path);
  }
  fs::create_directories((root / plant.path).parent_path());
  dir.Write(plant.path, plant.text);
  const zantest::CommandOptions in_tree{.directory = dir.path()};
  ASSERT_EQ(RunCommand({"git", "init", "-q"}, in_tree).exit_code, 0);
  // Staging is enough to make the files tracked; a commit would also need a user name and email
  // set up for git.
  ASSERT_EQ(RunCommand({"git", "add", "-A"}, in_tree).exit_code, 0);

  const zantest::CommandResult r = RunCommand({"bash", dir / ".ci/house-rules"});
  if (*plant.rule == '\0') {
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "house rules hold\n") << r.err;
  } else {
    // Exactly 1, not just nonzero: bash itself exits with 127 when it cannot find the script, and
    // that must not pass for a breach found.
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    // Equality of sets, so a second rule that fires on the same plant fails the row too.
    EXPECT_EQ(RulesNamed(r.out), std::set<std::string>{plant.rule}) << r.out << r.err;
    // Only the folder is looked for, as in "machine/gadgets/" for machine/gadgets/planted.cpp, so
    // a report may name the file or just its folder.
    EXPECT_NE(r.out.find(fs::path(plant.path).parent_path().string() + "/"), std::string::npos) << r.out;
  }
  // Holds for both outcomes: a complaint from a tool the script calls fails the row even when the
  // verdict is right.
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(HouseRules, PlantedBreach, testing::ValuesIn(kPlants),
                         [](const testing::TestParamInfo<Plant>& row) { return std::string(row.param.name); });

}  // namespace
