/*
 * Starts host commands as child processes and collects what they print. RunCommand feeds the input
 * and drains both outputs in a single poll loop, then reaps the child; one deadline covers the
 * exchange and the reaping. StartCommand shares Launch with it but leaves the running child to the
 * caller. RunAsSecondUser is RunCommand with a change of user put before the script, and Asleep
 * reads a process's state from /proc.
 */
#include "testing/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "machine/session/clock.h"
#include "machine/program/spawn.h"
#include "testing/folders.h"

namespace zantest {
namespace {

// Milliseconds until `deadline` (monotonic nanoseconds), at least 0.
int MillisUntil(std::int64_t deadline) {
  std::int64_t left = deadline - machine::MonotonicNanos();
  // Rounding up keeps poll from being called with 0 and spinning through the last fraction of a
  // millisecond.
  return left <= 0 ? 0 : static_cast<int>(left / 1000000 + 1);
}

// Waits for the child until `deadline`; true when it was reaped.
bool ReapBy(pid_t pid, std::int64_t deadline, int& status) {
  // A pidfd becomes readable when its process ends, so poll can sleep for all the time left and
  // still wake at once.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    // Looked at before the time, so a child that has already ended is reaped even when the
    // deadline has passed.
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || r < 0) {
      if (pidfd >= 0) close(pidfd);
      return r == pid;
    }
    int ms = MillisUntil(deadline);
    if (ms == 0) break;
    if (pidfd >= 0) {
      pollfd ended{pidfd, POLLIN, 0};
      poll(&ended, 1, ms);
    } else {
      poll(nullptr, 0, 1);  // a kernel without pidfd: look again soon
    }
  }
  if (pidfd >= 0) close(pidfd);
  return false;
}

// Starts argv with `streams` as its standard input, output and error. The
// child's pid, or -1 with errno. A command that cannot be executed exits
// 127, as from a shell.
pid_t Launch(const std::vector<std::string>& argv, const std::string& directory, const std::vector<std::string>& env,
             const std::vector<int>& streams) {
  machine::SpawnRequest request;
  request.argv = argv;
  request.argv[0] = Program(argv[0]);
  request.env = machine::ChildEnvironment(false, env);
  request.search_path = "/usr/local/bin:/usr/bin:/bin";
  request.directory = directory;
  for (int i = 0; i < 3; ++i) request.stdio[i] = streams[static_cast<std::size_t>(i)];
  // A test that dies leaves no command behind.
  request.parent_death_signal = SIGKILL;
  const machine::Spawned spawned = machine::Spawn(request);
  // Handed on through errno, where RunCommand looks for the reason.
  if (spawned.pid < 0) errno = spawned.error;
  return spawned.pid;
}

}  // namespace

pid_t StartCommand(const std::vector<std::string>& argv, const std::string& directory) {
  if (argv.empty()) return -1;
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return -1;
  pid_t pid = Launch(argv, directory, {}, {null, null, null});
  // The child has its own copies by now.
  close(null);
  return pid;
}

CommandResult RunCommand(const std::vector<std::string>& argv, const CommandOptions& options) {
  CommandResult result;
  if (argv.empty()) return result;
  // The -1 marks what was never opened: if the second pipe2 fails, the cleanup closes only the two
  // ends of `in`.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  // Close-on-exec keeps the test's ends out of the command. Holding in[1] itself, it would never
  // see the end of its input.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    result.err = "no pipes: ";
    result.err.append(std::strerror(errno));
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) close(fd);
    }
    return result;
  }
  const std::int64_t deadline = machine::MonotonicNanos() + static_cast<std::int64_t>(options.timeout_s * 1e9);
  pid_t pid = Launch(argv, options.directory, options.env, {in[0], out[1], err[1]});
  if (pid < 0) {
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    result.err = "no fork: ";
    result.err.append(std::strerror(errno));
    return result;
  }
  // The child's ends must be closed here, or the reads below would never meet an end of file and
  // the loop would run to the deadline.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  std::size_t written = 0;
  // A blocking write of a long input could stop the test while the command, its output pipe full,
  // waits for the test to read.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  int input = in[1];  // -1 once closed
  bool out_open = true, err_open = true;
  // Runs until both outputs are closed, not until the child ends: a process it left behind with
  // the same pipes keeps the loop going, up to the deadline.
  while (out_open || err_open) {
    // Closing is what gives the command its end of input; with an empty input this happens on the
    // first pass (0 >= 0).
    if (input >= 0 && !options.hold_input_open && written >= options.input.size()) {
      close(input);
      input = -1;
    }
    const bool writing = input >= 0 && written < options.input.size();
    // poll skips negative descriptors and leaves their revents 0, so closed streams can keep their
    // places.
    pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0},
                     {writing ? input : -1, POLLOUT, 0}};
    int ms = MillisUntil(deadline);
    if (ms == 0 || poll(fds, 3, ms) <= 0) {
      // An interrupted poll goes round again; only the deadline ends the loop early.
      if (MillisUntil(deadline) == 0) break;
      continue;
    }
    char buffer[4096];
    if (out_open && fds[0].revents) {
      ssize_t r = read(out[0], buffer, sizeof buffer);
      if (r <= 0) out_open = false; else result.out.append(buffer, static_cast<std::size_t>(r));
    }
    if (err_open && fds[1].revents) {
      ssize_t r = read(err[0], buffer, sizeof buffer);
      if (r <= 0) err_open = false; else result.err.append(buffer, static_cast<std::size_t>(r));
    }
    if (writing && fds[2].revents) {
      // An error or hang-up here means that nobody reads the pipe any more, and a write would
      // raise SIGPIPE in the test.
      ssize_t w = (fds[2].revents & (POLLERR | POLLHUP)) ? -1
                                                          : write(input, options.input.data() + written,
                                                                  options.input.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      if (w < 0 && errno != EAGAIN) {
        close(input);
        input = -1;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  // After a loop cut off by the deadline this is a single look without waiting; timed_out is set
  // only if the child is still not reaped.
  if (!ReapBy(pid, deadline, status)) {
    result.timed_out = true;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // Input held open, or cut off by the deadline, is closed only once the child is gone, so the
  // command never sees an end that was not meant for it.
  if (input >= 0) close(input);
  result.wait_status = status;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

CommandResult RunAsSecondUser(const std::string& script, const std::string& directory) {
  const std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  std::vector<std::string> probe = as_nobody;
  probe.push_back("true");
  // Being root may not be enough to change user, so a harmless command is tried first.
  if (geteuid() != 0 || RunCommand(probe).exit_code != 0) {
    CommandResult none;
    none.err = "no second user: needs root and setpriv";
    return none;
  }
  std::vector<std::string> argv = as_nobody;
  // The script stays a single argument, so it needs no quoting on its way to sh.
  argv.insert(argv.end(), {"sh", "-c", script});
  return RunCommand(argv, {.directory = directory});
}

bool Asleep(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string number, name, state;
  // The line starts like "412 (cat) S", so the third word is the state. For a process that is gone
  // the file does not open, state stays empty and the answer is false.
  stat >> number >> name >> state;
  return state == "S";
}

}  // namespace zantest
