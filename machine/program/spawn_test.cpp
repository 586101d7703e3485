// The one spawner: what a child starts with whatever the parent had set
// (signals at their defaults, none blocked; the descriptors asked for, no
// others), and how a program that cannot run is told.
#include "machine/program/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/session/fd.h"

namespace machine {
namespace {

// Runs the request with standard output into a pipe: what it printed, and
// its exit code.
std::string Output(SpawnRequest request, int& exit_code) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
  Fd read_end(fds[0]), write_end(fds[1]);
  request.stdio[1] = write_end.get();
  const Spawned child = Spawn(request);
  write_end.Close();
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(read_end.get(), buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  int status = 0;
  WaitForChild(child.pid, status);
  exit_code = ExitCodeOf(status);
  return out;
}

TEST(Spawn, AChildStartsWithEverySignalAtItsDefaultAndNoneBlocked) {
  // As zanrun and a program handing the terminal over set them.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGINT, SIG_IGN);
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, &old);
  SpawnRequest r;
  r.argv = {"grep", "-E", "^Sig(Ign|Blk)", "/proc/self/status"};
  r.env = ChildEnvironment(false);
  int code = -1;
  const std::string out = Output(r, code);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST(Spawn, OnlyTheDescriptorsAskedForAreInherited) {
  // High numbers, which no descriptor of the child's own takes.
  Fd null(open("/dev/null", O_RDONLY | O_CLOEXEC));
  Fd kept(fcntl(null.get(), F_DUPFD_CLOEXEC, 200));
  Fd hidden(fcntl(null.get(), F_DUPFD, 210));  // open across exec, unless hidden
  SpawnRequest r;
  r.argv = {"ls", "/proc/self/fd"};
  r.env = ChildEnvironment(false);
  r.keep_fds = {kept.get()};
  r.hide_fds = {hidden.get()};
  int code = -1;
  const std::string out = "\n" + Output(r, code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("\n" + std::to_string(kept.get()) + "\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("\n" + std::to_string(hidden.get()) + "\n"), std::string::npos) << out;
  // Hidden from that child only: the descriptor stays open across exec here.
  EXPECT_EQ(fcntl(hidden.get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(Spawn, AProgramThatCannotRunIsToldFromOneThatExits127) {
  struct Case {
    std::vector<std::string> argv;
    std::string search_path;
    std::string directory;
    int error;
  };
  const Case cases[] = {
      {{"no-such-program-of-zan"}, "", "", ENOENT},
      {{"/no/such/program"}, "", "", ENOENT},
      {{"true"}, "/nonexistent-zan-dir", "", ENOENT},       // only the search path given is searched
      {{"true"}, "", "/nonexistent-zan-dir", ENOENT},       // the directory is missing
      {{"/etc/passwd"}, "", "", EACCES},                    // not executable
      {{"sh", "-c", "exit 127"}, "", "", 0},                // ran, and exited 127
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0] + " in " + c.directory);
    SpawnRequest r;
    r.argv = c.argv;
    r.env = ChildEnvironment(false);
    r.search_path = c.search_path;
    r.directory = c.directory;
    const Spawned child = Spawn(r);
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(child.error, c.error);
    int status = 0;
    ASSERT_EQ(WaitForChild(child.pid, status), child.pid);
    EXPECT_EQ(ExitCodeOf(status), 127);
  }
}

TEST(ChildEnvironment, SessionVariablesOnlyWhenAskedAndGivenOnesReplace) {
  setenv("ZANRT_TEST_ONLY", "session", 1);
  setenv("ZANT_SPAWN", "inherited", 1);
  auto has = [](const std::vector<std::string>& env, const std::string& v) {
    for (const std::string& e : env) {
      if (e == v) return true;
    }
    return false;
  };
  const std::vector<std::string> outside = ChildEnvironment(false, {"ZANT_SPAWN=given"});
  const std::vector<std::string> inside = ChildEnvironment(true);
  unsetenv("ZANRT_TEST_ONLY");
  unsetenv("ZANT_SPAWN");
  EXPECT_FALSE(has(outside, "ZANRT_TEST_ONLY=session"));
  EXPECT_TRUE(has(outside, "ZANT_SPAWN=given"));
  EXPECT_FALSE(has(outside, "ZANT_SPAWN=inherited"));
  EXPECT_TRUE(has(inside, "ZANRT_TEST_ONLY=session"));
  EXPECT_TRUE(has(inside, "ZANT_SPAWN=inherited"));
}

}  // namespace
}  // namespace machine
