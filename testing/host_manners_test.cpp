// Host manners: every program answers --help and --version when a shell
// starts it, zancom without a command prints its usage, and a tail that the
// loader hands over keeps its DOS meaning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/session_support.h"

namespace {

using zantest::RunCommand;
using zantest::Session;

const char* const kPrograms[] = {"zanpro", "zanc", "zanclong", "zaninst", "zancom", "zanrun"};

TEST(HostManners, HelpAndVersionFromAShell) {
  for (const char* p : kPrograms) {
    SCOPED_TRACE(p);
    const std::string program = p;
    auto help = RunCommand({zantest::Program(p), "--help"});
    EXPECT_EQ(help.exit_code, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: " + program, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("See " + program + "(1)."), std::string::npos) << help.out;
    auto version = RunCommand({zantest::Program(p), "--version"});
    EXPECT_EQ(version.exit_code, 0) << version.err;
    EXPECT_EQ(version.out, program + " (ZAN suite) " ZAN_VERSION "\n");
  }
}

TEST(HostManners, ZancomWithoutACommandPrintsItsUsage) {
  const std::vector<std::vector<std::string>> command_lines = {{}, {"/?"}, {"/E:512"}};
  for (const auto& words : command_lines) {
    std::vector<std::string> argv{zantest::Program("zancom")};
    argv.insert(argv.end(), words.begin(), words.end());
    auto r = RunCommand(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Usage: zancom /C COMMAND", 0), 0u) << r.out;
  }
  // With a command it carries it out and prints no usage.
  auto r = RunCommand({zantest::Program("zancom"), "/C", "REM", "--help"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("Usage"), std::string::npos) << r.out;
}

// The loader's tail " --help" is DOS text: the converter refuses it as it
// refuses any tail without the token, and zanpro looks for ZAN as ever.
TEST(HostManners, TheLoadersTailKeepsItsDosMeaning) {
  struct Case {
    const char* program;
    const char* option;
    const char* first_line;
  };
  const Case cases[] = {
      {"zanc", "--help", "** Error 12 - ZANC.EXE can only be called up from ZANPro v2.3"},
      {"zanclong", "--version", "** Error 12 - ZANCLONG.EXE can only be called up from ZANPro v2.3"},
      {"zanpro", "--help", "Your path to your ZAN files needs to be 'SET'. See (ZANPRO.DOC)"},
  };
  zantest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    Session s;
    // zant_runchild hands its tail after the first word to the program.
    ASSERT_TRUE(s.Start("zant_runchild", {zantest::Program(c.program), c.option}, dir.path(), {})) << s.error();
    EXPECT_EQ(s.WaitIdle(), Session::State::kExited);
    EXPECT_EQ(s.Line(0), c.first_line);
  }
}

}  // namespace
