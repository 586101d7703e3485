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

const char* const kPrograms[] = {"zanpro", "zanc", "zanclong", "zaninst", "zancom", "zanrun", "zansauce", "zanpic"};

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
      {{"zanpro", "no/such/folder"}, 1, "zanpro: no/such/folder: no such folder\n"},
      {{"zanpro", "nosuchdir"}, 1, "zanpro: nosuchdir: no such folder\n"},
      {{"zanpro", "nosuchdir", "S"}, 1, "zanpro: nosuchdir: no such folder\n"},
      {{"zanpro", "s"}, 1, "zanpro: s: no such folder\n"},
      {{"zanpro", "5 S"}, 1, "zanpro: 5 S: no such folder\n"},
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

// From a shell a word is a name whatever its bytes: each separate word
// that names a host file is that file, DOS's separators and a device's name
// in it too; one word holding the whole command is parsed as DOS parses it.
TEST(HostManners, AWordFromAShellIsANameWhateverItsBytes) {
  zantest::TempDir dir;
  const std::vector<std::string> names = {"a+b.ans", "a=b,c.ans", "x;y.ans", "[z].ans", "a]b.ans", "t\tab.ans",
                                          "nul.ans", "con.txt", "aux.ans", "prn.ans", "com1.ans", "lpt1.ans",
                                          "nul", "con"};
  dir.MakeDirectory("sub;dir");
  for (std::size_t i = 0; i < names.size(); ++i) {
    dir.Write(names[i], "file " + std::to_string(i) + "\r\n");
    dir.Write("sub;dir/" + names[i], "deep " + std::to_string(i) + "\r\n");
  }
  zantest::CommandOptions options;
  options.directory = dir.path();
  options.env = {"NO_COLOR=1"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    SCOPED_TRACE(name);
    auto typed = RunCommand({zantest::Program("zancom"), "/C", "TYPE", name}, options);
    EXPECT_EQ(typed.exit_code, 0) << typed.err;
    EXPECT_EQ(typed.out, "file " + std::to_string(i) + "\n");
    auto deep = RunCommand({zantest::Program("zancom"), "/c", "type", dir / ("sub;dir/" + name)}, options);
    EXPECT_EQ(deep.out, "deep " + std::to_string(i) + "\n") << deep.err;
    // COPY reaches the file, and a copy into a folder keeps its host name.
    auto copied = RunCommand({zantest::Program("zancom"), "/C", "COPY", name, "sub;dir/copy of " + name}, options);
    EXPECT_EQ(copied.exit_code, 0) << copied.err;
    EXPECT_EQ(dir.Read("sub;dir/copy of " + name), "file " + std::to_string(i) + "\r\n");
  }
  dir.MakeDirectory("bk");
  auto into = RunCommand({zantest::Program("zancom"), "/C", "COPY", "a+b.ans", "bk"}, options);
  EXPECT_EQ(into.exit_code, 0) << into.err;
  EXPECT_EQ(dir.Read("bk/a+b.ans"), "file 0\r\n");
  auto device_into = RunCommand({zantest::Program("zancom"), "/C", "COPY", "nul.ans", "bk/"}, options);
  EXPECT_EQ(device_into.exit_code, 0) << device_into.err;
  EXPECT_EQ(dir.Read("bk/nul.ans"), "file 6\r\n");
  auto made = RunCommand({zantest::Program("zancom"), "/C", "COPY", "nul.ans", "bk/n+2.ans"}, options);
  EXPECT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(dir.Read("bk/n+2.ans"), "file 6\r\n");
  // A redirection's target in a word of its own is a file to make.
  auto redirected = RunCommand({zantest::Program("zancom"), "/C", "TYPE", "a=b,c.ans", ">", "out+1.txt"}, options);
  EXPECT_EQ(redirected.exit_code, 0) << redirected.err;
  EXPECT_EQ(dir.Read("out+1.txt"), "file 1\r\n");
  auto echoed = RunCommand({zantest::Program("zancom"), "/C", "ECHO", "x;y", ">>", "out+1.txt"}, options);
  EXPECT_EQ(echoed.exit_code, 0) << echoed.err;
  EXPECT_EQ(dir.Read("out+1.txt"), "file 1\r\nx;y \r\n") << "ECHO's text is DOS's, its blank before > too";
  // The whole command in one word: DOS's reading, as before.
  auto whole = RunCommand({zantest::Program("zancom"), "/C", "TYPE a+b.ans"}, options);
  EXPECT_EQ(whole.exit_code, 1);
  EXPECT_EQ(whole.err, "zancom: a+b.ans: Path not found\n");
  auto device = RunCommand({zantest::Program("zancom"), "/C", "TYPE nul.ans"}, options);
  EXPECT_EQ(device.exit_code, 0) << device.err;
  EXPECT_EQ(device.out, "") << "in DOS's reading NUL.ANS is the device";
  // A device name that no file holds stays the device.
  auto to_device = RunCommand({zantest::Program("zancom"), "/C", "COPY", "a+b.ans", "nul.txt"}, options);
  EXPECT_EQ(to_device.exit_code, 0) << to_device.err;
  EXPECT_FALSE(dir.Exists("nul.txt"));
  EXPECT_FALSE(dir.Exists("NUL.TXT"));
}

// A name in a batch or typed as a DOS command stays DOS's: NUL is the
// device beside host files named nul and NUL.ANS, which stay as they are.
TEST(HostManners, ADeviceNameInABatchStaysTheDevice) {
  zantest::TempDir dir;
  dir.Write("nul", "the user's nul\r\n");
  dir.Write("NUL.ANS", "the user's NUL.ANS\r\n");
  dir.Write("A.TXT", "a\r\n");
  dir.Write("R.BAT", "@ECHO OFF\r\nECHO gone > NUL\r\nECHO gone >nul.ans\r\nCOPY A.TXT NUL\r\nTYPE NUL.ANS\r\n");
  zantest::CommandOptions options;
  options.directory = dir.path();
  options.env = {"NO_COLOR=1"};
  auto run = RunCommand({zantest::Program("zancom"), "/C", "R.BAT"}, options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "        1 file(s) copied\n");
  EXPECT_EQ(dir.Read("nul"), "the user's nul\r\n");
  EXPECT_EQ(dir.Read("NUL.ANS"), "the user's NUL.ANS\r\n");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"A.TXT", "NUL.ANS", "R.BAT", "nul"}));
}

// A file made from a shell takes the name as typed, unless a file of that
// DOS name is there; a batch's names are made in capitals, as DOS made them.
TEST(HostManners, AFileMadeFromAShellTakesTheNameAsTyped) {
  zantest::TempDir dir;
  dir.Write("src.txt", "src\r\n");
  dir.Write("OLD.TXT", "old\r\n");
  zantest::CommandOptions options;
  options.directory = dir.path();
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"/C", "ECHO x > c.txt"}, {"/C", "COPY", "src.txt", "Copy.txt"}, {"/C", "ECHO y > old.txt"},
           {"/C", "COPY", "src.txt", "new;name.txt"}}) {
    std::vector<std::string> argv = {zantest::Program("zancom")};
    argv.insert(argv.end(), words.begin(), words.end());
    auto r = RunCommand(argv, options);
    EXPECT_EQ(r.exit_code, 0) << words.back() << ": " << r.err;
  }
  dir.Write("B.BAT", "@ECHO OFF\r\nECHO z > batch.txt\r\n");
  auto batch = RunCommand({zantest::Program("zancom"), "/C", "b.bat"}, options);
  EXPECT_EQ(batch.exit_code, 0) << batch.err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"B.BAT", "BATCH.TXT", "Copy.txt", "OLD.TXT", "c.txt",
                                                  "new;name.txt", "src.txt"}));
  EXPECT_EQ(dir.Read("OLD.TXT"), "y \r\n");
}

// The README's batch line over a folder of such names writes each picture,
// the same PNG as the picture's under a plain name, never an error's.
TEST(HostManners, TheReadmesBatchLineOverAwkwardNames) {
  zantest::TempDir dir;
  const std::string picture = zantest::ReadFile(zantest::SourceDir() + "/samples/SUNSET.ANS");
  dir.MakeDirectory("pics");
  const std::vector<std::string> names = {"plain.ans", "a+b.ans", "a=b,c.ans", "x;y.ans", "[z].ans", "t\tab.ans",
                                          "nul.ans", "con.ans", "lpt1.ans"};
  for (const std::string& name : names) dir.Write("pics/" + name, picture);
  zantest::CommandOptions options;
  options.directory = dir.path();
  const std::string line = "find pics -iname '*.ans' -print0 | xargs -0 -P 4 -I{} '" + zantest::Program("zanrun") +
                           "' --all --png {}.png -- '" + zantest::Program("zancom") + "' /C TYPE {}";
  auto run = RunCommand({"/bin/sh", "-c", line}, options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string plain = dir.Read("pics/plain.ans.png");
  ASSERT_FALSE(plain.empty());
  for (const std::string& name : names) EXPECT_EQ(dir.Read("pics/" + name + ".png"), plain) << name;
}

}  // namespace
