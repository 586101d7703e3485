/*
 * Starts real child programs through RunChild and RunHostCommand and compares what they saw with
 * what the loader was asked to pass on. The helper programs write key=value lines to the path in
 * ZANT_RECORD, and ReadRecord turns them into a map the checks read. The LoaderTest fixture gives
 * a test its own folder as current directory, a drive mapping and hooks that log their calls. An
 * old record has to be deleted before a run, or a child that failed to start would seem to have
 * written it. The plain tests at the end cover name matching and tail building without a child,
 * and then read an strace log to see which programs the host executed.
 */
#include "machine/program/loader.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "machine/disk/dos_test_fixture.h"
#include "machine/session/session_variables.h"
#include "machine/session/settings.h"
#include "testing/folders.h"
#include "testing/scoped_variable.h"
#include "testing/run_command.h"

namespace machine {
namespace {

const std::string kBin = zantest::BinDir();

// The check is an EXPECT because gtest's ASSERT macros return without a value and do not compile
// in a function returning a string. A helper that was not built is therefore reported here, and
// the caller still goes on with its path.
std::string Program(const std::string& name) {
  std::string path = zantest::Program(name);
  EXPECT_EQ(access(path.c_str(), X_OK), 0) << path << " is missing: build the target " << name;
  return path;
}

// What a test program wrote about itself, line by line as key=value.
std::map<std::string, std::string> ReadRecord(const std::string& path) {
  // The split is at the first '=', so a value may itself hold one: "tail=[a=b]" gives the key
  // "tail" and the value "[a=b]". Lines without '=' are dropped, and a repeated key keeps its last
  // value. Looking up an absent key yields an empty string, so a check against a non-empty value
  // fails cleanly when no record was written.
  std::map<std::string, std::string> record;
  std::istringstream in(dostest::ReadHostFile(path));
  std::string line;
  while (std::getline(in, line)) {
    std::size_t eq = line.find('=');
    if (eq != std::string::npos) record[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return record;
}

using zantest::ScopedVariable;

// The suite as the programs' platform tells it, with the program directory given.
Suite TheSuite(std::string program_directory = "") {
  // The string views point at literals, which live as long as the program, so the returned Suite
  // may be copied freely. The program directory is the one owned string and is moved in.
  return Suite{{"zanpro", "zanc", "zanclong", "zaninst", "zancom"}, "zant_", "zancom", std::move(program_directory)};
}

// Logs the hook calls in the order they come: a child that was attempted leaves a "before" and an
// "after" entry, a refused one the single entry "refused". Start failures go to a list of their
// own, so that an exit code of 255 can be told from a program that did not run.
struct RecordingHooks : ChildHooks {
  void BeforeChild(bool foreign) override { events.push_back(foreign ? "before foreign" : "before suite"); }
  void AfterChild(bool foreign) override { events.push_back(foreign ? "after foreign" : "after suite"); }
  void ChildRefused() override { events.push_back("refused"); }
  void NotStarted(int error) override { not_started.push_back(error); }
  std::vector<std::string> events;
  std::vector<int> not_started;  // why each start failed
};

// Members are built in the order they are declared, and here_ and record_ take their paths from
// folder_, so folder_ has to stay first. Destruction runs the other way round, which undoes the
// directory and the variable before the folder goes.
class LoaderTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps gtest from running the test body, so no test works in a wrong
  // directory when the folder could not be made or entered.
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    ASSERT_TRUE(here_.ok());
  }
  std::string record_path() const { return folder_ / "record.txt"; }
  // Deletes the previous record first, then uses the RunChild overload that takes the directory
  // searched first for the interpreter. Its default is empty, so the interpreter is found only by
  // a test that names a directory for it.
  int Run(std::string_view program, std::string_view tail, const std::string& self = "",
          const std::string& program_directory = "") {
    unlink(record_path().c_str());
    return RunChild(drives_, TheSuite(program_directory), program, tail, hooks_, self);
  }
  std::map<std::string, std::string> Record() const { return ReadRecord(record_path()); }

  dostest::Folder folder_;
  dostest::InDirectory here_{folder_.path()};
  ScopedVariable record_{"ZANT_RECORD", folder_ / "record.txt"};
  // Drive C: starts at the host's root, so an absolute host path such as the one from Program() is
  // also a valid DOS path here.
  Drives drives_{"/"};
  RecordingHooks hooks_;
};

TEST_F(LoaderTest, SuiteChildSeesTheTailByteForByte) {
  const std::string echo = Program("zant_echotail");
  // The tails cover an empty one, blanks alone, leading and doubled blanks, control and high
  // bytes, shell syntax, and a length of 80 bytes (3 for " 0 " and 77 times 'x'). There is no NUL,
  // since an environment value ends at one, and no newline, since ReadRecord takes one line per
  // key. A number as first word is the exit code the helper returns.
  const std::string tails[] = {
      " 0",  " 0 a b", "   0   leading  doubled and trailing   ", "", " ", "0 no leading blank",
      " /C TYPE SUNSET.ANS", std::string(" 0 \x01\x1b[1m\xb0\xdb\xff\t|;>*?\"'$(x)`"),
      std::string(" 0 ") + std::string(77, 'x'),
  };
  for (const std::string& tail : tails) {
    EXPECT_EQ(Run(echo, tail), 0) << "[" << tail << "]";
    auto record = Record();
    // The helper puts the brackets around the tail, which keeps blanks at either end visible in
    // the comparison and tells an empty tail, "[]", from a key that was not written.
    EXPECT_EQ(record["tail"], "[" + tail + "]");
    EXPECT_EQ(record["argc"], "1") << "a suite child gets its tail only through the environment";
    EXPECT_EQ(record["argv0"], echo);
    EXPECT_EQ(record["tail_variable"], "absent") << "the child removes it for its own children";
    EXPECT_EQ(record["cwd"], folder_.path());
  }
  // Two events for each tail, 18 for the nine of them: the hooks are called in pairs, and no run
  // was refused.
  EXPECT_EQ(hooks_.events.size(), 2 * std::size(tails));
  EXPECT_EQ(hooks_.events.front(), "before suite");
  EXPECT_EQ(hooks_.events.back(), "after suite");
}

TEST_F(LoaderTest, ExitCodesAndProgramsThatCannotStart) {
  const std::string echo = Program("zant_echotail");
  // The file "garbage" has its execute bits but no format the kernel knows, so it fails only at
  // the exec itself. "notexec.exe" has no execute bit at all, which stops even root, and the
  // folder shows that a matching name is not enough.
  folder_.Write("garbage", "not a program at all\n", 0755);
  folder_.Write("notexec.exe", "", 0644);
  folder_.MakeDirectory("dir.exe");
  struct Case {
    std::string program;
    std::string tail;
    int code;
    bool started;    // the hooks ran around a child
    int error = 0;   // why nothing ran, told apart from a 255 of the program's own
  };
  const Case cases[] = {
      {echo, " 0", 0, true},
      {echo, " 1", 1, true},
      {echo, " 7 x", 7, true},
      {echo, " 200", 200, true},
      {echo, " 255", 255, true},
      {echo, " signal", 255, true},               // ended by a signal, not by an exit
      {"C:\\NOSUCH\\ZANC.EXE", " x", 255, false, ENOENT},  // missing
      {"NOSUCH.EXE", "", 255, false, ENOENT},
      {"", " x", 255, false, ENOENT},
      {"garbage", "", 255, true, ENOEXEC},        // no format the host can run: never handed to a shell
      {"NOTEXEC.EXE", "", 255, false, ENOENT},    // not executable, no notexec beside it
      {"DIR.EXE", "", 255, false, ENOENT},
      {"D:\\ZANC.EXE", "", 255, false, ENOENT},
      {"ZAN*.EXE", "", 255, false, ENOENT},
  };
  for (const Case& c : cases) {
    hooks_.events.clear();
    hooks_.not_started.clear();
    EXPECT_EQ(Run(c.program, c.tail), c.code) << c.program << " [" << c.tail << "]";
    // A program that is not found fails before any hook is called, so there are no events.
    // "garbage" is found, and its exec fails after BeforeChild; AfterChild must still follow, or a
    // terminal handed over would not be taken back. That case therefore expects two events
    // together with ENOEXEC.
    EXPECT_EQ(hooks_.events.size(), c.started ? 2u : 0u) << c.program;
    EXPECT_EQ(hooks_.not_started, c.error == 0 ? std::vector<int>{} : std::vector<int>{c.error}) << c.program;
  }
}

// A host command (the editor) that cannot be started says why.
TEST_F(LoaderTest, AHostCommandThatCannotStartSaysWhy) {
  folder_.Write("notexec", "", 0644);
  folder_.MakeDirectory("folder");
  struct Case {
    std::vector<std::string> words;
    int error;
  };
  // The kernel answers EACCES when asked to execute a folder, so the EISDIR expected here takes a
  // look at the file type before the exec. The last two cases show that the child's own exit code
  // has no part in NotStarted: /bin/false fails, yet no error is recorded.
  const Case cases[] = {
      {{}, ENOENT},
      {{""}, ENOENT},  // not found on PATH
      {{folder_ / "missing"}, ENOENT},
      {{folder_ / "notexec"}, EACCES},
      {{folder_ / "folder"}, EISDIR},
      {{"/bin/true"}, 0},
      {{"/bin/false"}, 0},  // ran, and failed: a start that worked
  };
  for (const Case& c : cases) {
    // The list of words may be empty, so its first element is read only after that test.
    SCOPED_TRACE(c.words.empty() ? "no words" : c.words[0]);
    hooks_.not_started.clear();
    RunHostCommand(drives_, c.words, "x", hooks_);
    EXPECT_EQ(hooks_.not_started, c.error == 0 ? std::vector<int>{} : std::vector<int>{c.error});
  }
}

// A program another user could have planted is never run, by a DOS path or
// as a host command (the editor): one that is neither the user's nor root's
// in a folder others than its owner can write, one reached through another
// user's link in a shared folder, and any that others may write. The
// user's own programs run, group-writable or not, and so do another user's
// in a folder only that user (or root) can write.
TEST_F(LoaderTest, ProgramsAnotherUserCouldHavePlantedAreNotRun) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user's programs need root to plant";
  // The second user has to be able to pass through the test folder to reach the subfolders, while
  // write access stays with the owner. A writable parent would change what the cases below are
  // about.
  ASSERT_EQ(chmod(folder_.path().c_str(), 0755), 0);
  // The script leaves a file beside itself, named after the path it was started by: running
  // shared/prog creates shared/prog.ran. The checks look for that file, which proves a run or its
  // absence independently of the exit code.
  const std::string script = "#!/bin/sh\ntouch \"$0.ran\"\n";
  for (const auto& [folder, mode] : {std::pair{"shared", 01777}, {"theirs", 0755}, {"theirgw", 0775}, {"rootdir", 0755},
                                     {"mine", 0775}}) {
    folder_.MakeDirectory(folder);
    // The mode is set by a chmod of its own because the umask does not apply to chmod; the write
    // bits for group and others are what the cases depend on.
    ASSERT_EQ(chmod((folder_ / folder).c_str(), static_cast<mode_t>(mode)), 0);
  }
  for (const char* theirs : {"theirs", "theirgw"}) ASSERT_EQ(chown((folder_ / theirs).c_str(), 65534, 65534), 0);
  // The single quotes keep the planting shell from expanding $0, so it reaches the script as text,
  // and printf turns the \n into a line end. The second user makes the programs and the link
  // itself, so they belong to that user; the link's target is relative to the folder "shared".
  const zantest::CommandResult planted = zantest::RunAsSecondUser(
      "umask 022; for d in shared theirs theirgw; do printf '" + std::string("#!/bin/sh\\ntouch \"$0.ran\"\\n") +
          "' > $d/prog && chmod 755 $d/prog; done; ln -s ../theirs shared/pl",
      folder_.path());
  if (planted.exit_code == -1) GTEST_SKIP() << planted.err;
  ASSERT_EQ(planted.exit_code, 0) << planted.err;
  // Written by root and then given to the other user: the file has a foreign owner, but its folder
  // can be written by root alone, so nobody else could have put it there. This is the counterpart
  // to shared/prog, where the owner is the same and the folder is open.
  folder_.Write("rootdir/prog", script, 0755);
  ASSERT_EQ(chown((folder_ / "rootdir/prog").c_str(), 65534, 65534), 0);
  folder_.Write("shared/rootprog", script, 0755);
  folder_.Write("mine/prog", script, 0775);
  folder_.Write("mine/ow", script, 0757);
  // Creating a file with mode 0757 under a umask of 022 leaves 0755. The case needs the write bit
  // for others, so it is set again afterwards.
  ASSERT_EQ(chmod((folder_ / "mine/ow").c_str(), 0757), 0);
  struct {
    const char* dos;
    const char* host;
    const char* why;  // empty: it runs
  } const cases[] = {
      {"SHARED\\PROG", "shared/prog", "it belongs to user 65534 and lies in a folder others can write"},
      {"THEIRGW\\PROG", "theirgw/prog", "it belongs to user 65534 and lies in a folder others can write"},
      {"SHARED\\PL\\PROG", "shared/pl/prog", "/shared/pl is another user's link in a shared folder"},
      {"MINE\\OW", "mine/ow", "it is writable by others"},
      {"THEIRS\\PROG", "theirs/prog", ""},
      {"ROOTDIR\\PROG", "rootdir/prog", ""},
      {"SHARED\\ROOTPROG", "shared/rootprog", ""},
      {"MINE\\PROG", "mine/prog", ""},
  };
  for (const auto& c : cases) {
    for (bool as_host_command : {false, true}) {
      SCOPED_TRACE(std::string(c.host) + (as_host_command ? " as a host command" : " by its DOS path"));
      const std::string host = folder_ / c.host;
      // Each program is tried twice, by its DOS path and as a host command, so the marker of the
      // first pass has to go before the second.
      unlink((host + ".ran").c_str());
      hooks_.events.clear();
      testing::internal::CaptureStderr();
      const int code = as_host_command ? RunHostCommand(drives_, {host}, "X", hooks_) : Run(c.dos, "");
      const std::string said = testing::internal::GetCapturedStderr();
      if (*c.why == '\0') {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(access((host + ".ran").c_str(), F_OK), 0) << "not run";
        EXPECT_EQ(said, "");
      } else {
        EXPECT_EQ(code, kChildFailed);
        EXPECT_NE(access((host + ".ran").c_str(), F_OK), 0) << "run";
        EXPECT_EQ(hooks_.events, std::vector<std::string>{"refused"});
        // A reason beginning with '/' names a path inside the test folder and gets the folder's
        // path in front. The 12 in the next check is the 11 characters of ": not run: " plus the
        // newline, so the reason must stand at the very end of the output.
        const std::string why = c.why[0] == '/' ? folder_.path() + c.why : c.why;
        // The program's host path as the loader found it, and why.
        EXPECT_EQ(said.rfind(": not run: " + why + "\n"), said.size() - why.size() - 12) << said;
        EXPECT_NE(said.find(c.host), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
      }
    }
  }
}

TEST_F(LoaderTest, ExeAndComNamesRunTheLowerCaseExecutable) {
  const std::string echo = Program("zant_echotail");
  folder_.MakeDirectory("prog");
  // The links carry suite names but lead to the echo helper. The loader judges by the name it
  // found, not by the link's target, so the helper receives its tail as a suite program and its
  // argv[0] is the path of the link.
  ASSERT_EQ(symlink(echo.c_str(), (folder_ / "prog/zanc").c_str()), 0);
  ASSERT_EQ(symlink(echo.c_str(), (folder_ / "prog/zanclong").c_str()), 0);
  const std::string zanc = folder_ / "prog/zanc";
  struct Case {
    std::string program;
    std::string host;
  };
  // The cases mix both kinds of slash, upper and lower case, relative and absolute paths and a
  // drive letter. The host files have no extension, so .EXE and .COM must be dropped before they
  // match, while the name without an extension matches directly.
  const Case cases[] = {
      {folder_.path() + "/prog\\ZANC.EXE", zanc},
      {"C:" + folder_.path() + "\\PROG\\zanc.exe", zanc},
      {"prog\\ZANC.EXE", zanc},
      {"PROG/ZANC.COM", zanc},
      {"prog\\ZANC", zanc},
      {"PROG\\ZANCLONG.EXE", folder_ / "prog/zanclong"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.program, " 0 TOKN OUT.ZAN"), 0) << c.program;
    auto record = Record();
    EXPECT_EQ(record["argv0"], c.host) << c.program;
    EXPECT_EQ(record["tail"], "[ 0 TOKN OUT.ZAN]") << c.program;
  }
}

TEST_F(LoaderTest, CommandComIsTheSuiteInterpreter) {
  const std::string echo = Program("zant_echotail");
  folder_.MakeDirectory("self");
  folder_.MakeDirectory("zan");
  ASSERT_EQ(symlink(echo.c_str(), (folder_ / "self/zancom").c_str()), 0);
  ASSERT_EQ(symlink(echo.c_str(), (folder_ / "zan/zancom").c_str()), 0);
  for (const char* name : {"C:\\COMMAND.COM", "c:/command.com", "\\Command.Com"}) {
    EXPECT_EQ(Run(name, " 0 /C TYPE SUNSET.ANS", folder_ / "self"), 0) << name;
    auto record = Record();
    EXPECT_EQ(record["argv0"], folder_ / "self/zancom") << name;
    EXPECT_EQ(record["tail"], "[ 0 /C TYPE SUNSET.ANS]");
  }
  // Nothing beside the running program: the suite's program directory.
  EXPECT_EQ(Run("C:\\COMMAND.COM", " 3 /c TEMP.BAT", "", folder_.path() + "/zan"), 3);
  // With an empty directory for the running program, the search goes on to the program directory.
  // The exit code 3 comes from the tail's first word and shows that the tail arrived there as
  // well.
  EXPECT_EQ(Record()["argv0"], folder_ / "zan/zancom");
  // The folder "nothing" was not created, so both places fail and the result is kChildFailed.
  EXPECT_EQ(Run("C:\\COMMAND.COM", " 0", "", folder_.path() + "/nothing"), 255);
  // A host file C:\COMMAND.COM is somebody else's program, run as it is.
  dostest::Folder drive_c;
  ASSERT_EQ(symlink(Program("recordargs").c_str(), (drive_c / "COMMAND.COM").c_str()), 0);
  Drives mapped(drive_c.path());
  unlink(record_path().c_str());
  // An interpreter is available in "self", yet the host file in the root of drive C: wins. Its
  // name is not a suite name, so the tail is split into arguments: "/C", "TYPE" and "X" become
  // argv[1] to argv[3].
  EXPECT_EQ(RunChild(mapped, TheSuite(), "C:\\COMMAND.COM", " /C TYPE X", hooks_, folder_ / "self"), 0);
  auto record = Record();
  EXPECT_EQ(record["argv0"], drive_c / "COMMAND.COM");
  EXPECT_EQ(record["argv1"], "/C");
  EXPECT_EQ(record["argv3"], "X");
}

TEST_F(LoaderTest, ForeignProgramGetsWordsAndTheInheritedEnvironment) {
  const std::string foreign = Program("recordargs");
  ScopedVariable mark("ZANT_MARK", "inherited");
  // A tail left over in this process's environment must not reach a foreign program, which would
  // hand it on to its own children; the record has to show the variable as absent.
  ScopedVariable stale("ZANRT_TAIL", " stale");
  // A foreign program gets the whole tail as arguments, so the helper takes its exit code from the
  // environment instead of from the first word.
  ScopedVariable exit_code("ZANT_EXIT", "42");
  hooks_.events.clear();
  // Runs of blanks separate words and make no empty ones: the tail gives "SUNSET.ANS" and "-x",
  // hence an argc of 3. No such file exists in the folder, so the first word passes unchanged.
  EXPECT_EQ(Run(foreign, "  SUNSET.ANS   -x  "), 42);
  auto record = Record();
  EXPECT_EQ(record["argc"], "3");
  EXPECT_EQ(record["argv0"], foreign);
  EXPECT_EQ(record["argv1"], "SUNSET.ANS");
  EXPECT_EQ(record["argv2"], "-x");
  EXPECT_EQ(record["mark"], "inherited");
  EXPECT_EQ(record["tail_variable"], "absent");
  EXPECT_EQ(record["cwd"], folder_.path());
  EXPECT_EQ(hooks_.events, (std::vector<std::string>{"before foreign", "after foreign"}));
}

// The user's editor opens the real file: each word that names a file or a
// folder through the DOS names arrives as its host path, relative where the
// word was; a name starting with '-' cannot pass for an option.
TEST_F(LoaderTest, ForeignProgramGetsHostPathsForDosNames) {
  const std::string foreign = Program("recordargs");
  folder_.Write("My Best Picture.ans", "x");
  folder_.Write("sunset.ans", "x");
  folder_.Write("-x.ans", "x");
  folder_.MakeDirectory("Sub Folder");
  folder_.Write("Sub Folder/Inner Picture.ans", "x");
  // The literal is in two parts because a hex escape takes in every hex digit after it: written as
  // one, \x9C would swallow the 'b' and 'e' of "ber". The case for this file below is split for
  // the same reason.
  folder_.Write("\xC3\x9C" "ber.ans", "x");  // Über.ans
  struct Case {
    std::string word;
    std::string argument;
  };
  // The DOS word for the last file uses byte 0x9A, the letter Ü in code page 437, while the host
  // name holds it as UTF-8. Words that name nothing, such as NOTHERE.ANS and -R, stay as typed, so
  // real options still work.
  const std::vector<Case> cases = {
      {"MYBEST~1.ANS", "My Best Picture.ans"},
      {"SUNSET.ANS", "sunset.ans"},
      {"-X.ANS", "./-x.ans"},
      {"SUBFOL~1\\INNERP~1.ANS", "Sub Folder/Inner Picture.ans"},
      {"SUBFOL~1", "Sub Folder"},
      {"\x9A" "BER.ANS", "\xC3\x9C" "ber.ans"},
      {folder_.path() + "\\SUNSET.ANS", folder_ / "sunset.ans"},
      {"NOTHERE.ANS", "NOTHERE.ANS"},
      {"-R", "-R"},
  };
  std::string tail;
  for (const Case& c : cases) tail += " " + c.word;
  Run(foreign, tail);
  auto record = Record();
  // All nine words travel in one tail, so argc is 10 with the program's name. A wrong count would
  // shift the arguments and make the loop's comparisons meaningless, so it ends the test.
  ASSERT_EQ(record["argc"], std::to_string(cases.size() + 1));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(record["argv" + std::to_string(i + 1)], cases[i].argument) << cases[i].word;
  }
}

TEST_F(LoaderTest, AForeignProgramIsOutsideTheSession) {
  // The session's descriptors as a program of it holds them: inheritable.
  int segment[2], wake[2];
  ASSERT_EQ(pipe(segment), 0);
  ASSERT_EQ(pipe(wake), 0);
  // The variables carry descriptor numbers as text. Both they and the descriptors must be kept
  // from the foreign program; pipe() sets no close-on-exec flag, so an exec alone would pass the
  // descriptors on.
  ScopedVariable console(kConsoleVariable, std::to_string(segment[0]));
  ScopedVariable wake_variable(kWakeVariable, std::to_string(wake[0]));
  ScopedVariable idle_variable(kIdleVariable, std::to_string(wake[1]));
  ScopedVariable names_variable(kNamesVariable, std::to_string(segment[1]));
  EXPECT_EQ(Run(Program("recordargs"), " x"), 0);
  auto record = Record();
  EXPECT_EQ(record["session_variables"], "0");
  // The blanks added around the list and the number make whole numbers match: descriptor 5 is not
  // found inside "15".
  for (int fd : {segment[0], segment[1], wake[0], wake[1]}) {
    EXPECT_EQ((" " + record["descriptors"] + " ").find(" " + std::to_string(fd) + " "), std::string::npos)
        << "descriptor " << fd << " reached the foreign program";
  }
  // The descriptors may be closed on the child's side only; the parent needs them once the child
  // has ended.
  EXPECT_NE(fcntl(segment[0], F_GETFD), -1) << "the session keeps its own";
  for (int fd : {segment[0], segment[1], wake[0], wake[1]}) close(fd);
}

// The PC's hooks stand in here: the session's terminal is raw, and the
// hooks put it into the modes a normal program expects for a foreign child.
struct TerminalHooks : ChildHooks {
  int fd = -1;
  termios cooked{};
  void BeforeChild(bool foreign) override {
    if (foreign) tcsetattr(fd, TCSANOW, &cooked);
  }
  // Raw mode is derived afresh from the cooked settings and set after a suite child too. The test
  // also calls this directly to start out in raw mode.
  void AfterChild(bool) override {
    termios raw = cooked;
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
  }
};

TEST_F(LoaderTest, ForeignProgramSeesANormalTerminalSuiteChildTheSessionsOwn) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  TerminalHooks terminal;
  terminal.fd = slave;
  ASSERT_EQ(tcgetattr(slave, &terminal.cooked), 0);
  terminal.cooked.c_lflag |= ICANON | ECHO;
  terminal.AfterChild(false);  // the session is in full screen: raw

  // A child inherits descriptor 0, so the pseudo-terminal takes its place for both runs. No ASSERT
  // stands between here and the restoring dup2: an early return would leave the rest of the test
  // process with this terminal as its input. The results are kept and checked afterwards.
  int saved_stdin = dup(STDIN_FILENO);
  ASSERT_GE(saved_stdin, 0);
  dup2(slave, STDIN_FILENO);
  // These runs need other hooks than Run() passes, so they call RunChild directly and have to
  // delete the old record themselves.
  unlink(record_path().c_str());
  int foreign_code = RunChild(drives_, TheSuite(), Program("recordargs"), " x", terminal, "");
  auto foreign = Record();
  unlink(record_path().c_str());
  int suite_code = RunChild(drives_, TheSuite(), Program("zant_echotail"), " 0", terminal, "");
  auto suite = Record();
  termios after{};
  tcgetattr(STDIN_FILENO, &after);
  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);
  close(slave);
  close(master);

  EXPECT_EQ(foreign_code, 0);
  EXPECT_EQ(foreign["tty"], "1");
  EXPECT_EQ(foreign["cooked"], "1");
  EXPECT_EQ(suite_code, 0);
  EXPECT_EQ(suite["tty"], "1");
  EXPECT_EQ(suite["cooked"], "0") << "a suite child shares the terminal as the session has it";
  EXPECT_EQ(after.c_lflag & ICANON, 0u) << "the session has its raw terminal back";
}

TEST(Loader, SuiteProgramsByName) {
  struct Case {
    const char* path;
    bool suite;
  };
  // The extension and the case of the file name do not count, but only .exe and .com are dropped,
  // so zanc.bat is foreign. The prefix needs something after it: "zant_" alone does not match. A
  // suite name in the folder part, as in /opt/zanc/tdraw, has no effect.
  const Case cases[] = {
      {"/opt/zan/zanpro", true},   {"/opt/zan/zanc", true},       {"/opt/zan/zanclong", true},
      {"/opt/zan/zaninst", true},  {"/opt/zan/zancom", true},     {"/opt/zan/ZANC.EXE", true},
      {"/opt/zan/ZanCom.com", true}, {"/b/zant_echotail", true},  {"zanc", true},
      {"/usr/bin/vim", false},     {"/opt/zan/zancx", false},     {"/opt/zan/zant_", false},
      {"/opt/zanc/tdraw", false},  {"/x/COMMAND.COM", false},     {"/x/zanc.bat", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSuiteProgram(TheSuite(), c.path), c.suite) << c.path;
  // The loader knows only what it is told: no prefix, no test programs.
  const Suite without_tests{{"zanpro"}, "", "zancom", ""};
  EXPECT_TRUE(IsSuiteProgram(without_tests, "/opt/zan/ZANPRO.EXE"));
  // Every string begins with the empty string, so an empty prefix has to mean "no prefix";
  // otherwise every host program would count as one of the suite's.
  EXPECT_FALSE(IsSuiteProgram(without_tests, "/b/zant_echotail"));
  // Being named as the interpreter does not make zancom a suite program; it has to be in the list
  // of programs too.
  EXPECT_FALSE(IsSuiteProgram(without_tests, "/opt/zan/zancom"));
}

TEST(Loader, TailFromHostShellOrFromTheParent) {
  unsetenv("ZANRT_TAIL");
  struct Case {
    std::vector<std::string> args;
    std::string tail;
  };
  // Each word adds one blank before it, even an empty word, so {"zanc", ""} gives a tail of one
  // blank while {"zanc"} alone gives an empty tail.
  const Case cases[] = {
      {{"zanpro"}, ""},
      {{"zanpro", "S"}, " S"},
      {{"zanpro", "5"}, " 5"},
      // A word holding blanks is one word to a shell: DOS gets it quoted.
      {{"zancom", "/C", "TYPE", "sunset two.ans"}, " /C TYPE \"sunset two.ans\""},
      {{"zancom", "/C", "TYPE", "a.ans", ">", "out.txt"}, " /C TYPE a.ans > out.txt"},
      {{"zancom", "/C", "TYPE a.ans"}, " /C \"TYPE a.ans\""},
      {{"zanc", ""}, " "},
  };
  std::string tail, error;
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_TRUE(TailFromHost(static_cast<int>(args.size()), argv.data(), std::nullopt, tail, error));
    EXPECT_EQ(tail, c.tail);
  }
  char name[] = "zanc";
  char quote[] = "say \"hi\"";
  char* quoted[] = {name, quote, nullptr};
  EXPECT_FALSE(TailFromHost(2, quoted, std::nullopt, tail, error));
  EXPECT_NE(error.find("say \"hi\""), std::string::npos) << error;

  setenv("ZANRT_TAIL", "  two  blanks ", 1);
  char arg[] = "ignored";
  char* argv[] = {name, arg, nullptr};
  // The tail passed by the parent wins over the argument vector and keeps its doubled blanks.
  // After ReadSettings the variable is gone from the environment, as the getenv check below shows.
  EXPECT_TRUE(TailFromHost(2, argv, ReadSettings().tail, tail, error));
  EXPECT_EQ(tail, "  two  blanks ");
  EXPECT_EQ(std::getenv("ZANRT_TAIL"), nullptr);
  // A variable that is set but empty differs from one that is not set. Were the two treated alike,
  // the tail would be built from the arguments and come out as " ignored".
  setenv("ZANRT_TAIL", "", 1);
  EXPECT_TRUE(TailFromHost(2, argv, ReadSettings().tail, tail, error));
  EXPECT_EQ(tail, "") << "an empty tail from a parent is still the tail";
}

// Runs strace on a program with its arguments, in `directory`, without a
// terminal; the trace's lines and the exit status.
bool TraceExecs(const std::string& directory, std::vector<std::string> program_and_args, const std::string& log,
                std::string& trace, int& status) {
  // With -f the trace follows the children too, which is where the loader's own execs happen. The
  // -o option writes the trace to the log, apart from what the traced programs print.
  std::vector<std::string> args = {"strace", "-f", "-qq", "-e", "trace=execve", "-o", log};
  args.insert(args.end(), program_and_args.begin(), program_and_args.end());
  // A sanitizer build's leak check cannot run under ptrace.
  const zantest::CommandResult run =
      zantest::RunCommand(args, {.directory = directory, .env = {"ASAN_OPTIONS=detect_leaks=0"}});
  status = run.wait_status;
  std::ofstream(log + ".out", std::ios::binary) << run.out << run.err;
  trace = dostest::ReadHostFile(log);
  // The result is true only if at least one exec was recorded. Where tracing is not permitted the
  // log holds none, and the caller can skip the test instead of taking an empty trace for a good
  // one.
  return trace != "<missing>" && trace.find("execve(") != std::string::npos;
}

// Collects the path of each execve call in the order of the trace. The 8 is the length of execve("
// so the text from there to the next quote is the path. The call's result is not looked at, so
// failed attempts are listed as well. A line that merely resumes an interrupted call has no
// opening quote after the name and is not counted twice.
std::vector<std::string> ProgramsExecuted(const std::string& trace) {
  std::vector<std::string> programs;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t at = line.find("execve(\"");
    if (at == std::string::npos) continue;
    std::size_t start = at + 8;
    programs.push_back(line.substr(start, line.find('"', start) - start));
  }
  return programs;
}

void ExpectNoShell(const std::vector<std::string>& programs) {
  const std::set<std::string> shells = {"sh", "bash", "dash", "zsh", "ksh", "mksh", "csh", "tcsh", "fish", "busybox"};
  for (const std::string& p : programs) {
    // For a name without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole name
    // is compared.
    std::string base = p.substr(p.rfind('/') + 1);
    EXPECT_EQ(shells.count(base), 0u) << "a shell was started: " << p;
  }
}

// Every execve of a chain of programs that start programs with RunProgram,
// as the host saw it, with shell syntax in the tails.
TEST(Loader, NoShellIsEverStarted) {
  if (access("/usr/bin/strace", X_OK) != 0 && access("/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  dostest::Folder folder;
  const std::string runchild = Program("zant_runchild");
  const std::string echo = Program("zant_echotail");
  const std::string foreign = Program("recordargs");
  ScopedVariable record("ZANT_RECORD", folder / "record.txt");
  const std::string log = folder / "strace.log";
  std::string trace;
  int status = 0;
  // runchild -> runchild -> echotail (exit 9), the names relative to the
  // current directory as a DOS program gives them.
  if (!TraceExecs(kBin, {runchild, "zant_runchild", "ZANT_ECHOTAIL", "9", "a;b", "|", "$(x)", "&&", "`y`"}, log,
                  trace, status)) {
    GTEST_SKIP() << "strace cannot trace here: " << dostest::ReadHostFile(log + ".out");
  }
  ASSERT_TRUE(WIFEXITED(status));
  // The innermost program exits with 9, and each runner above it passes on its child's code, so
  // the 9 seen here has crossed the whole chain.
  EXPECT_EQ(WEXITSTATUS(status), 9) << dostest::ReadHostFile(log + ".out");
  std::vector<std::string> programs = ProgramsExecuted(trace);
  ExpectNoShell(programs);
  // The first entry is strace starting the outer runner; the other two come from the loader. As
  // failed attempts would be listed too, the exact match also shows that no other path was tried
  // by exec.
  EXPECT_EQ(programs, (std::vector<std::string>{runchild, runchild, echo})) << trace;
  EXPECT_EQ(ReadRecord(folder / "record.txt")["tail"], "[ 9 a;b | $(x) && `y`]");

  // A foreign program at the end of the chain.
  ASSERT_TRUE(TraceExecs(kBin, {runchild, "recordargs", "x;", ">y"}, log, trace, status));
  programs = ProgramsExecuted(trace);
  ExpectNoShell(programs);
  EXPECT_EQ(programs, (std::vector<std::string>{runchild, foreign})) << trace;
  // The shell characters arrive as plain text: "x;" and ">y" are two arguments, and no output was
  // redirected to a file.
  auto args = ReadRecord(folder / "record.txt");
  EXPECT_EQ(args["argc"], "3");
  EXPECT_EQ(args["argv1"], "x;");
  EXPECT_EQ(args["argv2"], ">y");
}

}  // namespace
}  // namespace machine
