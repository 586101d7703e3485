// zanpic from a shell: every picture of folders written as the session
// runner draws it, failures told a line each, outputs never over a file
// unasked, standard input in and out, pictures shown as TYPE shows them,
// and Ctrl-C leaving only whole files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/session/clock.h"
#include "testing/folders.h"
#include "testing/pseudo_terminal.h"
#include "testing/run_command.h"

namespace {

namespace fs = std::filesystem;
using zantest::RunCommand;

std::string Zanpic() { return zantest::Program("zanpic"); }
std::string Source(const std::string& path) { return zantest::SourceDir() + "/" + path; }

// What the session runner writes of one picture, the way a user runs it.
std::string RunnerOutput(const std::vector<std::string>& output_args, const std::string& picture) {
  // The runner's command is put together as options, then the output path, then the program to
  // run. {"--all", "--png"} becomes zanrun --all --png <dir>/out -- zancom /C TYPE <picture>. The
  // path lands right behind the last option, so the option that takes a file has to stand last in
  // output_args.
  zantest::TempDir dir;
  std::vector<std::string> argv{zantest::Program("zanrun")};
  argv.insert(argv.end(), output_args.begin(), output_args.end());
  // back() needs at least one element, so output_args may not be empty. --text is the one option
  // here that gets no path: its output is taken from standard output.
  const bool to_file = output_args.back() != "--text";
  if (to_file) argv.push_back(dir / "out");
  argv.insert(argv.end(), {"--", zantest::Program("zancom"), "/C", "TYPE", picture});
  const zantest::CommandResult r = RunCommand(argv);
  // A fatal ASSERT can't be used in a function that returns a value, so a failed run is recorded
  // here and the caller still gets whatever was written.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return to_file ? dir.Read("out") : r.out;
}

// The project's pictures below `folder`, as paths relative to it.
std::vector<std::string> PicturesBelow(const std::string& folder) {
  std::vector<std::string> pictures;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(Source(folder))) {
    std::string ext = e.path().extension().string();
    // Both SUNSET.ANS and tall.ans have to match, so the extension is compared in lower case. The
    // cast to unsigned char keeps a byte above 127 from reaching tolower as a negative number,
    // which is undefined.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (e.is_regular_file() && ext == ".ans") pictures.push_back(fs::relative(e.path(), Source(folder)).string());
  }
  return pictures;
}

TEST(ZanpicTest, WritesEveryPictureOfTheFoldersAsTheRunnerDrawsItAndNoProgressIntoAPipe) {
  zantest::TempDir dir;
  // Run from the source tree so that the folders can be named relatively. Each folder's own name
  // is left out of the output path: samples/SUNSET.ANS is expected at out/SUNSET.ANS.png.
  const zantest::CommandResult r =
      RunCommand({Zanpic(), "--png", "-o", dir / "out", "-r", "samples", "testdata/corpus"},
                 {.directory = zantest::SourceDir()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");  // standard error is a pipe: no progress line
  EXPECT_EQ(r.out, "");
  std::size_t checked = 0;
  for (const char* folder : {"samples", "testdata/corpus"}) {
    for (const std::string& picture : PicturesBelow(folder)) {
      ASSERT_TRUE(dir.Exists("out/" + picture + ".png")) << picture;
      EXPECT_EQ(dir.Read("out/" + picture + ".png"), RunnerOutput({"--all", "--png"}, Source(folder) + "/" + picture))
          << picture;
      ++checked;
    }
  }
  // An empty or wrongly found folder would let the loop above pass without comparing anything.
  EXPECT_GT(checked, 100u);
  // Nothing but the pictures' outputs and their mirrored folders.
  std::size_t files = 0;
  // A directory entry adds 0 and a file adds 1. Both folders share one output folder, so two
  // pictures with the same relative path would also show up here, as fewer files than were
  // checked.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir / "out")) files += e.is_regular_file();
  EXPECT_EQ(files, checked);
}

TEST(ZanpicTest, AMissingPictureIsOneLineAndTheOthersAreWritten) {
  zantest::TempDir dir;
  for (const char* name : {"SUNSET.ANS", "CASTLE.ANS"}) {
    fs::copy_file(Source(std::string("samples/") + name), dir / name);
  }
  // The missing picture stands between two good ones, so a run that stopped at the first failure
  // would leave CASTLE.ANS.png unwritten.
  const zantest::CommandResult r = RunCommand({Zanpic(), "-j", "2", "--png", "SUNSET.ANS", "missing.ans", "CASTLE.ANS"},
                                              {.directory = dir.path()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "zanpic: missing.ans: No such file or directory\n");
  EXPECT_FALSE(dir.Exists("missing.ans.png"));
  // The whole listing is compared, so a leftover file under any other name fails the test too.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"CASTLE.ANS", "CASTLE.ANS.png", "SUNSET.ANS", "SUNSET.ANS.png"}));
  EXPECT_EQ(dir.Read("SUNSET.ANS.png"), RunnerOutput({"--all", "--png"}, dir / "SUNSET.ANS"));
}

TEST(ZanpicTest, APictureNamedTwiceIsWrittenOnceAndTold) {
  zantest::TempDir dir;
  fs::copy_file(Source("samples/SUNSET.ANS"), dir / "SUNSET.ANS");
  dir.Write("notes.txt", "no picture of the folder's");
  // The folder "." yields the same picture again as ./SUNSET.ANS. Its output is spelled
  // differently from SUNSET.ANS.png but is the same file, so comparing the paths as plain text
  // would miss it. With four sessions allowed, the later name must still be the one refused.
  const zantest::CommandResult r = RunCommand({Zanpic(), "-j", "4", "--png", "SUNSET.ANS", "."}, {.directory = dir.path()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "zanpic: ./SUNSET.ANS: ./SUNSET.ANS.png is the output of a picture before it\n");
  EXPECT_EQ(dir.Read("SUNSET.ANS.png"), RunnerOutput({"--all", "--png"}, dir / "SUNSET.ANS"));
}

TEST(ZanpicTest, AnExistingOutputIsReplacedOnlyWithForce) {
  zantest::TempDir dir;
  fs::copy_file(Source("samples/SUNSET.ANS"), dir / "sunset.ans");
  dir.Write("sunset.ans.png", "old");
  zantest::CommandResult r = RunCommand({Zanpic(), "--png", "sunset.ans"}, {.directory = dir.path()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "zanpic: sunset.ans: sunset.ans.png exists (--force replaces it)\n");
  // The refusal has to leave the old bytes alone, not just report an error. The second run below
  // then starts from this same file.
  EXPECT_EQ(dir.Read("sunset.ans.png"), "old");

  r = RunCommand({Zanpic(), "--force", "--png", "sunset.ans"}, {.directory = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.Read("sunset.ans.png"), RunnerOutput({"--all", "--png"}, dir / "sunset.ans"));
}

TEST(ZanpicTest, EachOutputIsNamedAfterItsPictureAndWrittenAsTheRunnerWritesIt) {
  struct Case {
    const char* option;
    const char* extension;
    std::vector<std::string> runner_args;
  };
  // The extension doesn't always follow the option: --text gives .txt and --screen gives .dmp. It
  // is added to the full name, so .ans stays in it. In runner_args the output option comes last,
  // as RunnerOutput needs.
  const Case cases[] = {
      {"--png", ".png", {"--all", "--png"}},
      {"--gif", ".gif", {"--gif"}},
      {"--cast", ".cast", {"--cast"}},
      {"--text", ".txt", {"--all", "--text"}},
      {"--screen", ".dmp", {"--screen"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    zantest::TempDir dir;
    // Without -o the output belongs beside its picture, in art and not in the working directory.
    // The spaces in the name check that the path reaches the session as one argument.
    dir.MakeDirectory("art");
    fs::copy_file(Source("samples/tall.ans"), dir / "art/My Tall Picture.ans");
    const zantest::CommandResult r = RunCommand({Zanpic(), c.option, "art/My Tall Picture.ans"}, {.directory = dir.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string output = std::string("art/My Tall Picture.ans") + c.extension;
    ASSERT_TRUE(dir.Exists(output));
    if (std::string(c.option) != "--cast") {  // a cast is stamped with the time it was made
      EXPECT_EQ(dir.Read(output), RunnerOutput(c.runner_args, dir / "art/My Tall Picture.ans"));
    } else {
      EXPECT_NE(dir.Read(output).find("\"version\": 2"), std::string::npos);
    }
  }
}

TEST(ZanpicTest, StandardInputInAndOut) {
  zantest::TempDir tmp;
  const std::string picture = zantest::ReadFile(Source("samples/SUNSET.ANS"));
  for (const char* option : {"--png", "--text", "--screen"}) {
    SCOPED_TRACE(option);
    const zantest::CommandResult r =
        RunCommand({Zanpic(), option, "-"}, {.input = picture, .env = {"TMPDIR=" + tmp.path()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string o = option;
    // --screen is compared with a run without --all, the other two with one that has it.
    const std::vector<std::string> runner_args = o == "--screen" ? std::vector<std::string>{"--screen"}
                                                                 : std::vector<std::string>{"--all", option};
    EXPECT_EQ(r.out, RunnerOutput(runner_args, Source("samples/SUNSET.ANS")));
    EXPECT_EQ(tmp.List(), std::vector<std::string>{});  // its copy gone
  }
}

TEST(ZanpicTest, ShowsPicturesOneAfterAnotherAsTypeDoes) {
  const std::string a = Source("samples/SUNSET.ANS"), b = Source("samples/tall.ans");
  const zantest::CommandResult r = RunCommand({Zanpic(), a, "missing.ans", b});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "zanpic: missing.ans: No such file or directory\n");
  const zantest::CommandResult type_a = RunCommand({zantest::Program("zancom"), "/C", "TYPE", a});
  const zantest::CommandResult type_b = RunCommand({zantest::Program("zancom"), "/C", "TYPE", b});
  EXPECT_EQ(r.out, type_a.out + type_b.out);
  // Two empty outputs would also be equal, so this makes sure that TYPE really showed something.
  EXPECT_GT(type_b.out.size(), 1000u);
}

TEST(ZanpicTest, WrongUseIsRefusedWithStatusTwo) {
  // In order: an unknown option, no picture, two kinds of output, zero sessions, -o without a kind
  // of output, --cell-width 10 with --png, and standard input named twice.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus", "x.ans"}, {"--png"}, {"--png", "--gif", "x.ans"}, {"-j", "0", "--png", "x.ans"},
      {"-o", "out", "x.ans"}, {"--cell-width", "10", "--png", "x.ans"}, {"--png", "-", "-"},
  };
  for (const std::vector<std::string>& args : cases) {
    std::vector<std::string> argv{Zanpic()};
    argv.insert(argv.end(), args.begin(), args.end());
    const zantest::CommandResult r = RunCommand(argv);
    // Status 2 keeps wrong use apart from status 1, which the tests above expect when a picture
    // fails.
    EXPECT_EQ(r.exit_code, 2) << args[0] << r.err;
    EXPECT_NE(r.err.find("zanpic"), std::string::npos) << r.err;
  }
}

TEST(ZanpicTest, CtrlCEndsTheSessionsAndLeavesOnlyWholeFiles) {
  zantest::TempDir dir;
  // Enough pictures that the pool is busy when the signal comes.
  dir.MakeDirectory("art");
  const std::string picture = zantest::ReadFile(Source("samples/tall.ans"));
  for (int i = 0; i < 400; ++i) dir.Write("art/p" + std::to_string(i) + ".ans", picture);
  const pid_t pid = zantest::StartCommand({Zanpic(), "-j", "2", "--png", "-o", dir / "out", dir / "art"});
  ASSERT_GT(pid, 0);
  while (zantest::ListFolder(dir / "out").size() < 3) usleep(1000);
  // The signal goes to this one process, not to a whole process group as a terminal's Ctrl-C does,
  // so ending the sessions is left to zanpic.
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The process must die of the signal itself. An ordinary exit with a status such as 130 would
  // fail here.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  const std::vector<std::string> written = zantest::ListFolder(dir / "out");
  // Fewer outputs than pictures shows that the signal came in the middle of the work.
  EXPECT_LT(written.size(), 400u);
  usleep(200000);  // no session of it is still writing
  EXPECT_EQ(zantest::ListFolder(dir / "out"), written);
  // All 400 pictures are copies of one, so a single runner output serves to check every file that
  // was written.
  const std::string whole = RunnerOutput({"--all", "--png"}, dir / "art/p0.ans");
  for (const std::string& name : written) EXPECT_EQ(zantest::ReadFile(dir / ("out/" + name)), whole) << name;
}

TEST(ZanpicTest, OnATerminalAProgressLineAtMostTenTimesASecondGoneAtTheEnd) {
  zantest::TempDir dir;
  dir.MakeDirectory("art");
  const std::string picture = zantest::ReadFile(Source("samples/tall.ans"));
  for (int i = 0; i < 150; ++i) dir.Write("art/p" + std::to_string(i) + ".ans", picture);
  zantest::PseudoTerminal terminal;
  // Standard error on the terminal too, as in a terminal window.
  const std::int64_t start = machine::MonotonicNanos();
  // The shell takes zanpic's path as $0 and the rest as $@, joins standard error to standard
  // output, and is replaced by zanpic through exec, so the status waited for is zanpic's own.
  ASSERT_TRUE(terminal.Start({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", Zanpic(), "-j", "1", "--png", "art", "missing.ans"},
                             dir.path()))
      << terminal.error();
  EXPECT_EQ(terminal.Wait(60), 1);
  const double seconds = static_cast<double>(machine::MonotonicNanos() - start) / 1e9;
  const std::string& shown = terminal.output();
  std::size_t draws = 0;
  // Only drawings of the progress line match: the failure line has an erase sequence between the
  // carriage return and "zanpic: ".
  for (std::size_t at = shown.find("\rzanpic: "); at != std::string::npos; at = shown.find("\rzanpic: ", at + 1)) ++draws;
  EXPECT_GE(draws, 2u) << shown;
  // Two draws are allowed beyond the rate: a run of 1.5 seconds may show at most 17.
  EXPECT_LE(static_cast<double>(draws), 10 * seconds + 2) << seconds << " s";
  // The 150 copies and the missing picture make 151.
  EXPECT_NE(shown.find(" of 151 pictures, "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" a second, "), std::string::npos);
  EXPECT_NE(shown.find(" left\x1b[K"), std::string::npos);
  // The failure on a line of its own; the progress line cleared at the end.
  EXPECT_NE(shown.find("\r\x1b[Kzanpic: missing.ans: No such file or directory\r\n"), std::string::npos) << shown;
  const std::size_t cleared = shown.rfind("\r\x1b[K");
  // This has to stop the test, since substr below would throw if given npos.
  ASSERT_NE(cleared, std::string::npos);
  EXPECT_EQ(shown.find(" pictures", cleared), std::string::npos) << shown.substr(cleared);
}

// Whether the process has a child now (a session started).
bool HasChild(pid_t pid) {
  // Linux lists children by the thread that started them, so every thread of the process is looked
  // at. If the process is already gone, the error code leaves the loop empty and the answer is
  // false.
  std::error_code ec;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream children(task.path() / "children");
    std::string first;
    if (children >> first) return true;
  }
  return false;
}

TEST(ZanpicTest, CtrlCLeavesNoPartOfARecording) {
  zantest::TempDir dir;
  // At 300 baud this picture takes far longer to record than the test waits.
  fs::copy_file(Source("testdata/corpus/npm-iniquitybbs-templates/zv_iniq.ans"), dir / "long.ans");
  const pid_t pid = zantest::StartCommand({Zanpic(), "--baud", "300", "--gif", "long.ans"}, dir.path());
  ASSERT_GT(pid, 0);
  // Waits up to about five seconds for the session to start, so that the signal doesn't come
  // before there is a recording to interrupt.
  for (int i = 0; i < 5000 && !HasChild(pid); ++i) usleep(1000);
  usleep(100000);  // the session records for a while
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  // The runner writes the part it recorded when it is ended: zanpic removes it.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"long.ans"});
}

}  // namespace
