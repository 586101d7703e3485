// The session runner from the outside, as scripts and tests use it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/session_support.h"

namespace {

using zantest::RunCommand;

std::string Zanrun() { return zantest::Program("zanrun"); }

TEST(ZanrunTest, TypesKeysWhenTheProgramWaitsAndPrintsTheScreen) {
  auto r = RunCommand({Zanrun(), "--keys", "ab{F1}{ALT-S}{{{ESC}", "--text", "--", zantest::Program("zant_keys")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // WaitKey upper-cases: a gives 65.
  EXPECT_NE(r.out.find("    65 chr\n    66 chr\n    59 ext\n    31 ext\n   123 chr\n    27 chr\nbye"), std::string::npos) << r.out;
  // CP437 frame glyphs come out as UTF-8.
  EXPECT_EQ(r.out.rfind("╔══", 0), 0u) << r.out;
}

TEST(ZanrunTest, StopsWhenEveryKeyIsTypedAndTheProgramWaits) {
  zantest::TempDir dir;
  auto r = RunCommand({Zanrun(), "--keys", "x", "--screen", dir / "s.dmp", "--", zantest::Program("zant_keys")});
  std::string image = dir.Read("s.dmp");
  ASSERT_EQ(image.size(), 4002u);
  EXPECT_EQ(image[2 * (3 * 80 + 4)], '8');  // "    88 chr" on row 3
  EXPECT_EQ(image[4000], 3);                // the cursor after " chr"
  EXPECT_EQ(image[4001], 10);
  EXPECT_NE(r.exit_code, 124);
}

TEST(ZanrunTest, ScreenInAndOutRoundTripThroughATrivialProgram) {
  zantest::TempDir dir;
  std::string image = zantest::FilledScreen(0xB1, 0x1E);
  image += std::string("\x05\x09", 2);
  dir.Write("in.dmp", image);
  auto r = RunCommand({Zanrun(), "--screen-in", dir / "in.dmp", "--screen", dir / "out.dmp", "--", "true"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.Read("out.dmp"), image);
}

TEST(ZanrunTest, ExitStatusesAndErrors) {
  zantest::TempDir dir;
  dir.Write("short.dmp", "abc");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  };
  const Case cases[] = {
      {"program's own code", {"--", "false"}, 1, ""},
      {"missing program", {"--", "no-such-program-zan"}, 125, "no-such-program-zan"},
      {"bad key name", {"--keys", "{NOPE}", "--", "true"}, 125, "unknown key {NOPE}"},
      {"unclosed key", {"--keys", "{ESC", "--", "true"}, 125, "unclosed"},
      {"bad screen", {"--screen-in", dir / "short.dmp", "--", "true"}, 125, "4000 bytes"},
      {"no program", {"--text"}, 125, "usage"},
      {"bad rate", {"--clock-rate", "0", "--", "true"}, 125, "--clock-rate"},
      {"time-out", {"--timeout", "0.3", "--", "sleep", "5"}, 124, "longer than"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{Zanrun()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = RunCommand(argv);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
  }
}

TEST(ZanrunTest, ClockRateRunsTheClockFaster) {
  // 1820 ticks are 100 s of real time; at 1000 times they pass in 0.1 s.
  auto r = RunCommand({Zanrun(), "--clock-rate", "1000", "--timeout", "10", "--text", "--", zantest::Program("zant_ticks"), "1820"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("ticks 18", 0), 0u) << r.out;
}

TEST(ZanrunTest, AProgramWatchingTheClockRunsOnAfterTheLastKey) {
  // Every key is typed, yet the program also waits for the clock: it is
  // not stopped, and ends by itself.
  auto r = RunCommand({Zanrun(), "--clock-rate", "100", "--text", "--", zantest::Program("zant_ticks"), "100"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("ticks ", 0), 0u) << r.out;
}

TEST(ZanrunTest, AKeyEndsAClockWait) {
  auto r = RunCommand({Zanrun(), "--keys", "q", "--text", "--", zantest::Program("zant_ticks"), "30000"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("key ", 0), 0u) << r.out;
}

// zanrun started by a test that is a subreaper: whatever zanrun leaves
// behind becomes the test's child, so the test sees it and its end.
class LeftBehind : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  void TearDown() override {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  pid_t Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{Zanrun()};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = fork();
    if (pid == 0) {
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::vector<char*> a;
      for (auto& x : argv) a.push_back(x.data());
      a.push_back(nullptr);
      execv(a[0], a.data());
      _exit(127);
    }
    return pid;
  }

  // Waits until zanrun's program runs under `name`; its pid, or -1.
  static pid_t ProgramOf(pid_t runner, const std::string& name) {
    std::string children = "/proc/" + std::to_string(runner) + "/task/" + std::to_string(runner) + "/children";
    for (int i = 0; i < 2500; ++i) {
      std::ifstream in(children);
      pid_t child = -1;
      if (in >> child) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string c;
        if (comm >> c && c == name) return child;
      }
      Pause();
    }
    return -1;
  }

  static void Pause() {
    pollfd none{-1, 0, 0};
    poll(&none, 1, 2);
  }

  static int StatusCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

  // Reaps what is left; true when nothing is left within timeout_ms.
  // `program_code` gets the exit code of `program` when it is reaped here.
  static bool NothingLeft(int timeout_ms, pid_t program, int& program_code) {
    for (int waited = 0; waited <= timeout_ms; waited += 2) {
      int status = 0;
      pid_t r = waitpid(-1, &status, WNOHANG);
      if (r < 0) return true;  // no child of ours at all
      if (r == program) program_code = StatusCode(status);
      if (r == 0) Pause();
    }
    return false;
  }
};

TEST_F(LeftBehind, ZanrunKilledEndsItsProgramThroughTheBreakPath) {
  if (access("/proc/self/task", R_OK) != 0) GTEST_SKIP() << "no /proc";
  pid_t runner = Start({"--timeout", "60", "--", zantest::Program("zant_ticks"), "1000000"});
  pid_t program = ProgramOf(runner, "zant_ticks");
  ASSERT_GT(program, 0);
  kill(runner, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(runner, &status, 0), runner);
  int program_code = -1;
  EXPECT_TRUE(NothingLeft(1000, program, program_code)) << "the program outlived zanrun";
  EXPECT_EQ(program_code, 128 + SIGHUP);
}

TEST_F(LeftBehind, ZanrunEndedBySignalEndsItsProgramFirst) {
  if (access("/proc/self/task", R_OK) != 0) GTEST_SKIP() << "no /proc";
  pid_t runner = Start({"--timeout", "60", "--", zantest::Program("zant_ticks"), "1000000"});
  ASSERT_GT(ProgramOf(runner, "zant_ticks"), 0);
  kill(runner, SIGTERM);  // as timeout(1) does
  int status = 0;
  ASSERT_EQ(waitpid(runner, &status, 0), runner);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  int unused = -1;
  EXPECT_TRUE(NothingLeft(1000, -1, unused));
}

TEST_F(LeftBehind, AnUnwritableScreenFileEndsTheSessionBeforeZanrun) {
  pid_t runner = Start({"--keys", "x", "--screen", "/nonexistent-zan-folder/s.dmp", "--", zantest::Program("zant_keys")});
  int status = 0;
  ASSERT_EQ(waitpid(runner, &status, 0), runner);
  EXPECT_EQ(StatusCode(status), 125);
  int unused = -1;
  EXPECT_TRUE(NothingLeft(1000, -1, unused)) << "the program outlived zanrun";
}

}  // namespace
