// The tests' one way to run a host command: what it is given arrives, what it
// prints comes back, and one that outlives its time is killed.
#include "testing/run_command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/folders.h"

namespace {

using zantest::CommandOptions;
using zantest::RunCommand;

TEST(RunCommand, GivesItsCommandInputDirectoryAndEnvironment) {
  zantest::TempDir dir;
  // pwd -P prints the path with symbolic links resolved, so the expected path has to be resolved
  // too.
  const std::string real_dir = std::filesystem::canonical(dir.path()).string();
  // Both are set in the test's own environment: the first must reach the command, the second must
  // be held back.
  setenv("ZANT_GIVEN", "inherited", 1);
  setenv("ZANRT_LEAK", "session", 1);
  struct Case {
    std::vector<std::string> argv;
    CommandOptions options;
    std::string out;
    int exit_code;
  };
  // The 100000 bytes are more than a Linux pipe holds by default (65536), so cat passes only if
  // writing and reading take turns. printenv exits 1 when the variable is not set, which shows
  // that ZANRT_LEAK was dropped.
  const Case cases[] = {
      {{"cat"}, {.input = std::string(100000, 'x')}, std::string(100000, 'x'), 0},
      {{"pwd", "-P"}, {.directory = dir.path()}, real_dir + "\n", 0},
      {{"printenv", "ZANT_GIVEN"}, {}, "inherited\n", 0},
      {{"printenv", "ZANT_GIVEN"}, {.env = {"ZANT_GIVEN=replaced"}}, "replaced\n", 0},
      {{"printenv", "ZANRT_LEAK"}, {}, "", 1},
      {{"false"}, {}, "", 1},
      {{"no-such-command-of-zan"}, {}, "", 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    zantest::CommandResult r = RunCommand(c.argv, c.options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // The environment belongs to the whole test process, so the variables would otherwise reach
  // later tests.
  unsetenv("ZANT_GIVEN");
  unsetenv("ZANRT_LEAK");
}

TEST(RunCommand, KillsACommandThatOutlivesItsTime) {
  struct Case {
    std::vector<std::string> argv;
    CommandOptions options;
  };
  const Case cases[] = {
      {{"sleep", "600"}, {.timeout_s = 0.1}},
      // No end of input: cat waits for more until it is killed.
      {{"cat"}, {.input = "typed", .timeout_s = 0.1, .hold_input_open = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    const auto start = std::chrono::steady_clock::now();
    zantest::CommandResult r = RunCommand(c.argv, c.options);
    // The bound is loose for slow machines, yet far below the 600 seconds that sleep asks for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.exit_code, 128 + SIGKILL);
    if (c.options.hold_input_open) {
      // What was printed before the kill is kept in the result.
      EXPECT_EQ(r.out, "typed");
    }
  }
}

// Started, the command runs in its directory on its own; the test reaps it.
TEST(StartCommand, RunsInItsDirectoryUntilTheTestReapsIt) {
  zantest::TempDir dir;
  struct Case {
    std::vector<std::string> argv;
    int exit_code;
  };
  // A command that cannot be executed still yields a pid; the failure shows only as exit code 127
  // when it is reaped.
  const Case cases[] = {{{"mkdir", "MADE"}, 0}, {{"no-such-command-of-zan"}, 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    pid_t pid = zantest::StartCommand(c.argv, dir.path());
    ASSERT_GT(pid, 0);
    int status = 0;
    // StartCommand sets no deadline and reaps nothing, so each pid must be waited for here.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
  }
  // mkdir was given a relative name, so finding MADE here proves the working directory. The failed
  // command adds nothing.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"MADE"});
}

TEST(ListFolder, SortedNamesAndNoneForAMissingFolder) {
  zantest::TempDir dir;
  dir.Write("b.txt", "");
  dir.MakeDirectory("A");
  dir.Write(".hidden", "");
  // The order is by byte value: '.' is 0x2E, 'A' 0x41 and 'b' 0x62. Hidden files and directories
  // are listed like other names.
  EXPECT_EQ(zantest::ListFolder(dir.path()), (std::vector<std::string>{".hidden", "A", "b.txt"}));
  EXPECT_EQ(dir.List(), zantest::ListFolder(dir.path()));
  EXPECT_TRUE(zantest::ListFolder(dir / "NEVER").empty());
}

}  // namespace
