// Waiting costs nothing: zanpro waiting for a key, its keys from a runner,
// from a pipe or from a terminal, or waiting for a key or the clock in a
// slide show, uses at most 10 ms of CPU over one second. A busy-wait
// would use a whole second.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "machine/session/fd.h"
#include "machine/program/spawn.h"
#include "zanpro/zanpro_test_support.h"

namespace {

using zantest::Session;
using State = Session::State;

// Nanoseconds the process has run on a CPU, from the scheduler's count;
// -1 when it cannot be read.
long long CpuNanos(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = -1;
  if (!(schedstat >> ns)) return -1;
  return ns;
}

TEST(Waiting, AProgramWaitingForAKeyUsesAtMostTenMillisecondsOfCpuASecond) {
  if (access("/proc/self/schedstat", R_OK) != 0) GTEST_SKIP() << "no /proc/PID/schedstat";
  zantest::TempDir dir;
  zanpro_test::MakePictures(dir, {"ONE.ANS", "TWO.ANS"});

  // Keys from the runner: the browser, and the slide show's wait.
  Session browser, slides;
  ASSERT_EQ(zanpro_test::StartZanpro(browser, dir), State::kWaitingForKey) << browser.error();
  ASSERT_EQ(zanpro_test::StartZanpro(slides, dir, {"30"}), State::kWaitingForKeyOrClock) << slides.error();

  // Keys from a pipe that stays open, as the suite's child has them (from a
  // shell, zanpro wants a terminal).
  const std::vector<std::string> env = machine::ChildEnvironment(false, {"ZAN=" + zantest::BinDir(), "TERM=xterm"});
  int keys[2];
  ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
  machine::Fd keys_read(keys[0]), keys_write(keys[1]);
  machine::Fd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
  machine::SpawnRequest piped;
  piped.argv = {zantest::Program("zanpro")};
  piped.env = env;
  piped.env.emplace_back("ZANRT_TAIL=");
  piped.directory = dir.path();
  piped.stdio[0] = keys_read.get();
  piped.stdio[1] = piped.stdio[2] = null.get();
  const pid_t from_pipe = machine::Spawn(piped).pid;
  ASSERT_GT(from_pipe, 0);

  // Keys from a terminal.
  int master = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  std::vector<std::string> env_copy = env;
  std::vector<char*> envp;
  for (std::string& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string program = zantest::Program("zanpro");
  const std::string where = dir.path();
  const pid_t on_terminal = forkpty(&master, nullptr, nullptr, &ws);
  if (on_terminal == 0) {
    if (chdir(where.c_str()) != 0) _exit(126);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  ASSERT_GT(on_terminal, 0);
  machine::Fd terminal(master);
  fcntl(master, F_SETFL, O_NONBLOCK);

  struct Watched {
    const char* what;
    pid_t pid;
    long long before;
  };
  std::vector<Watched> watched = {{"browser, keys from a runner", browser.pid(), 0},
                                  {"slide show, keys from a runner", slides.pid(), 0},
                                  {"browser, keys from a pipe", from_pipe, 0},
                                  {"browser, keys from a terminal", on_terminal, 0}};
  // Until the two without a runner have drawn their screen and wait: none
  // of the four runs more than 0.5 ms in 50 (at most 3 s; the terminal's
  // output read all along).
  char screen[65536];
  bool drawn = false;
  for (int i = 0; i < 60; ++i) {
    for (Watched& w : watched) w.before = CpuNanos(w.pid);
    for (int j = 0; j < 5; ++j) {
      poll(nullptr, 0, 10);
      while (read(master, screen, sizeof screen) > 0) drawn = true;
    }
    bool settled = drawn && i > 0;
    for (const Watched& w : watched) settled = settled && CpuNanos(w.pid) - w.before <= 500'000;
    if (settled) break;
  }

  for (Watched& w : watched) w.before = CpuNanos(w.pid);
  poll(nullptr, 0, 1000);
  for (const Watched& w : watched) {
    const long long used = CpuNanos(w.pid) - w.before;
    ASSERT_GE(w.before, 0) << w.what;
    EXPECT_LE(used, 10'000'000) << w.what << ": " << used / 1000 << " us of CPU in one second";
  }

  // Still waiting, not ended (an ended program uses nothing either).
  int status = 0;
  EXPECT_EQ(waitpid(from_pipe, &status, WNOHANG), 0);
  EXPECT_EQ(waitpid(on_terminal, &status, WNOHANG), 0);
  EXPECT_FALSE(browser.exited());
  EXPECT_FALSE(slides.exited());
  kill(from_pipe, SIGKILL);
  kill(on_terminal, SIGKILL);
  waitpid(from_pipe, nullptr, 0);
  waitpid(on_terminal, nullptr, 0);
}

}  // namespace
