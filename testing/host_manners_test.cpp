// Host manners: every program answers --help (-h) and --version when a
// shell starts it, zancom without a command prints its usage, errors go to
// standard error with the host's exit statuses, names from a host command
// line are host names first, and a tail that the loader hands over keeps its
// DOS meaning.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/invocation_token.h"
#include "testing/scoped_variable.h"
#include "testing/session_support.h"

namespace {

using zantest::RunCommand;
using zantest::Session;

const char* const kPrograms[] = {"zanpro", "zanc", "zanclong", "zaninst", "zancom", "zanrun", "zansauce"};

TEST(HostManners, HelpAndVersionFromAShell) {
  for (const char* p : kPrograms) {
    SCOPED_TRACE(p);
    const std::string program = p;
    auto help = RunCommand({zantest::Program(p), "--help"});
    EXPECT_EQ(help.exit_code, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: " + program, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("See " + program + "(1)."), std::string::npos) << help.out;
    auto short_help = RunCommand({zantest::Program(p), "-h"});
    EXPECT_EQ(short_help.exit_code, 0) << short_help.err;
    EXPECT_EQ(short_help.out, help.out);
    auto version = RunCommand({zantest::Program(p), "--version"});
    EXPECT_EQ(version.exit_code, 0) << version.err;
    EXPECT_EQ(version.out, program + " (ZAN suite) " ZAN_VERSION "\n");
  }
}

// A usage or version line that cannot be written is an error, said on
// standard error.
TEST(HostManners, HelpAndVersionIntoAFullDeviceFail) {
  for (const char* p : kPrograms) {
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(p) + " " + option);
      auto r = RunCommand({"/bin/sh", "-c", "exec \"$0\" \"$1\" > /dev/full", zantest::Program(p), option});
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, std::string(p) + ": standard output: No space left on device\n");
    }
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
    // Under the loader every program ends with 0, its refusals too.
    EXPECT_EQ(s.exit_code(), 0);
  }
}

// From a shell with the output going elsewhere, an error is one line on
// standard error naming the program and what it was about, never in the
// output; 1 for an error, 2 for a wrong option (with the usage).
TEST(HostManners, ErrorsGoToStandardErrorWithTheHostsExitStatus) {
  struct Case {
    std::vector<std::string> argv;
    int exit_code;
    std::string err_start;
  };
  const Case cases[] = {
      {{"zancom", "/C", "TYPE", "missing.ans"}, 1, "zancom: missing.ans: File not found\n"},
      {{"zancom", "/C", "TYPE", "no/such/missing.ans"}, 1, "zancom: no/such/missing.ans: Path not found\n"},
      {{"zancom", "/C", "TYPE"}, 1, "zancom: TYPE: Required parameter missing\n"},
      {{"zancom", "/C", "NOSUCH"}, 1, "zancom: NOSUCH: Bad command or file name\n"},
      {{"zancom", "/C", "COPY", "missing.ans", "b.ans"}, 1, "zancom: missing.ans: File not found\n"},
      {{"zancom", "/C", "COPY", "HERE.ANS", "no/such/b.ans"}, 1, "zancom: no/such/b.ans: Path not found\n"},
      {{"zancom", "--foo"}, 2, "zancom: unknown option: --foo\nUsage: zancom "},
      {{"zanpro", "--foo"}, 2, "zanpro: unknown option: --foo\nUsage: zanpro "},
      {{"zanpro", "-x"}, 2, "zanpro: unknown option: -x\nUsage: zanpro "},
      {{"zanpro", "no/such/folder"}, 1, "zanpro: no/such/folder: not a folder\n"},
      {{"zanpro"}, 1, "zanpro: Your path to your ZAN files needs to be 'SET'. See (ZANPRO.DOC)\n"},
      {{"zanc"}, 1, "zanc: ** Error 12 - ZANC.EXE can only be called up from ZANPro v2.3\n"},
      {{"zanclong", "x"}, 1, "zanclong: ** Error 12 - ZANCLONG.EXE can only be called up from ZANPro v2.3\n"},
      {{"zaninst"}, 1, "zaninst: this folder holds no distribution files"},
  };
  zantest::TempDir dir;
  dir.Write("HERE.ANS", "here\r\n");
  const char* zan = std::getenv("ZAN");
  const std::string saved_zan = zan != nullptr ? zan : "";
  unsetenv("ZAN");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0] + " " + (c.argv.size() > 1 ? c.argv[1] : ""));
    std::vector<std::string> argv = c.argv;
    argv[0] = zantest::Program(argv[0]);
    zantest::CommandOptions options;
    options.directory = dir.path();
    auto r = RunCommand(argv, options);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  if (zan != nullptr) setenv("ZAN", saved_zan.c_str(), 1);
  EXPECT_FALSE(dir.Exists("b.ans"));
}

// The programs that draw the whole screen, started from a shell with
// neither a keyboard nor a screen that is a terminal, say so and draw
// nothing: with no keys, or with keys piped in.
TEST(HostManners, AFullScreenProgramFromAShellWithoutATerminalSaysSo) {
  zantest::TempDir dir;
  dir.Write("HERE.ANS", "here\r\n");
  dir.Write("ZANPRO.EX_", "a distribution file");
  const std::string token = std::string(kInvocationToken) + "OUT.ZAN";  // the tail zanpro hands over, blank first
  struct Case {
    std::vector<std::string> argv;
    std::string input;
  };
  const Case cases[] = {
      {{"zanpro"}, ""},
      {{"zanpro"}, "\x1b"},
      {{"zanpro", "S"}, "\r\x1b\x1b"},
      {{"zaninst"}, "OUT\r"},
      {{"zanc", token}, "x"},
      {{"zanclong", token}, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0] + " with input of " + std::to_string(c.input.size()) + " bytes");
    std::vector<std::string> argv = c.argv;
    argv[0] = zantest::Program(argv[0]);
    auto r = RunCommand(argv, {.directory = dir.path(), .input = c.input, .env = {"ZAN=" + zantest::BinDir()}});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err, c.argv[0] + ": needs a terminal for its screen and keys (zanrun runs " + c.argv[0] + " without one)\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(dir.Exists("OUT.ZAN"));
  EXPECT_FALSE(dir.Exists("ZANMENU.DAT"));
}

// A setting that is set but empty is no setting (ZAN alone keeps its
// meaning of the root): a picture with an iCE record typed, and drawn as a
// PNG, comes out as with the variable unset.
TEST(HostManners, AnEmptySettingIsUnset) {
  const std::string picture = zantest::SourceDir() + "/testdata/corpus/gh-enigma-bbs/activitypub_msg_browser.ans";
  for (const char* variable :
       {"ZAN_BAUD", "ZAN_SAUCE", "ZAN_BRIGHT_BACKGROUND", "ZAN_TRUECOLOR", "ZAN_DRIVE_C", "NO_COLOR", "ZAN_FONT"}) {
    SCOPED_TRACE(variable);
    zantest::ScopedVariable unset(variable, nullptr);
    zantest::TempDir dir;
    const std::vector<std::string> typed = {zantest::Program("zancom"), "/C", "TYPE", picture};
    const std::vector<std::string> drawn = {zantest::Program("zanrun"), "--png", "out.png", "--", typed[0], "/C", "TYPE", picture};
    const auto as_unset = RunCommand(typed, {.directory = dir.path()});
    const auto as_empty = RunCommand(typed, {.directory = dir.path(), .env = {std::string(variable) + "="}});
    EXPECT_EQ(as_empty.exit_code, 0) << as_empty.err;
    EXPECT_EQ(as_empty.err, "");
    EXPECT_EQ(as_empty.out, as_unset.out);
    ASSERT_EQ(RunCommand(drawn, {.directory = dir.path()}).exit_code, 0);
    const std::string png_unset = dir.Read("out.png");
    const auto png = RunCommand(drawn, {.directory = dir.path(), .env = {std::string(variable) + "="}});
    EXPECT_EQ(png.exit_code, 0) << png.err;
    EXPECT_EQ(dir.Read("out.png"), png_unset);
  }
}

// Case twins from a shell: each name types its own file, and so does each
// rendering of the README's batch line. A name that no host file holds
// exactly still finds its file as DOS does, by its DOS name.
TEST(HostManners, AHostNameFromAShellNamesThatHostFile) {
  zantest::TempDir dir;
  const std::vector<std::string> twins = {"chat.ans", "Chat.ans", "CHAT.ANS"};
  for (const std::string& name : twins) dir.Write(name, "I am " + name + "\r\n");
  dir.Write("My Best Picture.ans", "the long one\r\n");
  zantest::CommandOptions options;
  options.directory = dir.path();
  options.env = {"NO_COLOR=1"};
  for (const std::string& name : twins) {
    SCOPED_TRACE(name);
    auto typed = RunCommand({zantest::Program("zancom"), "/C", "TYPE", name}, options);
    EXPECT_EQ(typed.exit_code, 0) << typed.err;
    EXPECT_EQ(typed.out, "I am " + name + "\n");
    auto rendered = RunCommand({zantest::Program("zanrun"), "--all", "--text", "--", zantest::Program("zancom"), "/C",
                                "TYPE", name},
                               options);
    EXPECT_EQ(rendered.exit_code, 0) << rendered.err;
    EXPECT_EQ(rendered.out.rfind("I am " + name + "\n", 0), 0u) << rendered.out;
  }
  for (const char* dos_name : {"MYBEST~1.ANS", "my best picture.ANS"}) {
    SCOPED_TRACE(dos_name);
    auto typed = RunCommand({zantest::Program("zancom"), "/C", "TYPE", dos_name}, options);
    EXPECT_EQ(typed.out, "the long one\n") << typed.err;
  }
}

}  // namespace
