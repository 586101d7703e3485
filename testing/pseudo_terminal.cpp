/*
 * Runs a program on the slave side of a pseudo-terminal and plays the user at the master side.
 * Start opens both sides and an error pipe, then spawns the program. No thread reads in the
 * background: ReadUntil, Settle and Wait, and Type when the terminal takes no more, call
 * ReadAvailable, which gathers both streams and answers colour queries. The process stays in pid_
 * until Wait reaps it or the destructor kills it.
 */
#include "testing/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "machine/program/spawn.h"
#include "machine/session/clock.h"

namespace zantest {
namespace {

std::int64_t Deadline(double timeout_s) {
  return machine::MonotonicNanos() + static_cast<std::int64_t>(timeout_s * 1e9);
}

int MillisUntil(std::int64_t deadline) {
  const std::int64_t left = deadline - machine::MonotonicNanos();
  // Rounded up, so that 0 means only that the deadline has passed: 500000 ns left gives 0 + 1 = 1
  // ms.
  return left <= 0 ? 0 : static_cast<int>(left / 1000000 + 1);
}

}  // namespace

PseudoTerminal::~PseudoTerminal() {
  // Wait sets pid_ to -1 once it has reaped the program, so no signal goes to a number the system
  // may have given to another process.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  if (errors_ >= 0) close(errors_);
}

bool PseudoTerminal::Start(const std::vector<std::string>& argv, const std::string& directory,
                           const std::vector<std::string>& env, int columns) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    error_ = std::string("no pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  // O_NOCTTY keeps this terminal from becoming the test's own controlling terminal.
  const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  int pipe_fds[2] = {-1, -1};
  if (slave < 0 || pipe2(pipe_fds, O_CLOEXEC) != 0) {
    error_ = std::string("no terminal or pipe: ") + std::strerror(errno);
    // Still a local here, unlike master_, which the destructor closes.
    if (slave >= 0) close(slave);
    return false;
  }
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = static_cast<unsigned short>(columns);
  // Set before the spawn, so that the program finds the right size at its first look.
  ioctl(slave, TIOCSWINSZ, &ws);
  machine::SpawnRequest request;
  request.argv = argv;
  std::vector<std::string> variables{"TERM=xterm"};
  variables.insert(variables.end(), env.begin(), env.end());
  request.env = machine::ChildEnvironment(false, variables);
  request.directory = directory;
  request.stdio[0] = request.stdio[1] = slave;
  request.stdio[2] = pipe_fds[1];
  request.parent_death_signal = SIGKILL;  // a test that dies leaves no program behind
  const machine::Spawned spawned = machine::Spawn(request);
  slave_ = slave;
  // With the test's copy of the write end open, the error pipe would never come to its end.
  close(pipe_fds[1]);
  errors_ = pipe_fds[0];
  fcntl(master_, F_SETFL, O_NONBLOCK);
  fcntl(errors_, F_SETFL, O_NONBLOCK);
  if (spawned.pid < 0 || spawned.error != 0) {
    error_ = std::string("not started: ") + std::strerror(spawned.error);
    // A pid can come back together with an error; pid_ stays -1 then, so that child is reaped here
    // or nowhere.
    if (spawned.pid > 0) waitpid(spawned.pid, nullptr, 0);
    return false;
  }
  pid_ = spawned.pid;
  return true;
}

void PseudoTerminal::Type(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    } else {
      // The terminal's input is full or the write was interrupted. Reading meanwhile frees a
      // program that is itself stuck writing, so that it can get to its input.
      ReadAvailable(10);
    }
  }
}

void PseudoTerminal::ReadAvailable(int ms) {
  pollfd fds[2] = {{master_, POLLIN, 0}, {errors_, POLLIN, 0}};
  if (poll(fds, 2, ms) <= 0) return;
  char buffer[65536];
  for (int i = 0; i < 2; ++i) {
    // A hang-up counts too, since bytes written before it may still be waiting.
    if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
    const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) (i == 0 ? output_ : error_output_).append(buffer, static_cast<std::size_t>(n));
  }
  if (background_.empty()) return;
  constexpr std::string_view kQuery = "\x1b]11;?\x1b\\";
  std::size_t asked = 0;
  // Counts over the whole output each time, so a query split between two reads is still found.
  // With two queries seen and queries_answered_ at 1, one more answer goes out.
  for (std::size_t at = output_.find(kQuery); at != std::string::npos; at = output_.find(kQuery, at + 1)) ++asked;
  for (; queries_answered_ < asked; ++queries_answered_) {
    // The colour, then the device attributes asked after it, as a terminal
    // answers both.
    const std::string answer = "\x1b]11;" + background_ + "\x1b\\\x1b[?62;22c";
    (void)!write(master_, answer.data(), answer.size());
  }
}

bool PseudoTerminal::Ended() const {
  // waitid also returns 0 when nothing has ended yet; si_pid, 0 in that case, tells the two apart.
  siginfo_t info{};
  // WNOWAIT: the end is seen and left for Wait to reap.
  return pid_ <= 0 || (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                       info.si_pid == pid_);
}

bool PseudoTerminal::Settle(double quiet_s, double timeout_s) {
  const std::int64_t deadline = Deadline(timeout_s);
  const auto quiet_ns = static_cast<std::int64_t>(quiet_s * 1e9);
  // The output while a byte typed was still unread: the answer comes after it.
  std::size_t before_answer = output_.size();
  bool all_read = false;
  std::int64_t last_change = machine::MonotonicNanos();
  for (;;) {
    if (!all_read) {
      int unread = 0;
      // The slave side tells how many typed bytes wait unread. Once this has been 0, before_answer
      // stays fixed: with 100 bytes of output at the last unread look, the 101st counts as the
      // answer.
      all_read = ioctl(slave_, FIONREAD, &unread) == 0 && unread == 0;
      if (!all_read) before_answer = output_.size();
    }
    const std::size_t size = output_.size();
    const int ms = MillisUntil(deadline);
    if (ms == 0) return false;
    ReadAvailable(ms < 10 ? ms : 10);
    if (Ended()) return true;  // what it left unread, it never reads
    const std::int64_t now = machine::MonotonicNanos();
    if (output_.size() != size) last_change = now;
    // A key that brings no output never meets the second condition, so the call then lasts until
    // the timeout unless the program ends.
    if (all_read && output_.size() > before_answer && now - last_change >= quiet_ns) return true;
  }
}

bool PseudoTerminal::Raw() const {
  termios modes{};
  // Modes belong to the terminal and not to a descriptor, so the test's own slave_ shows what the
  // program has set.
  return tcgetattr(slave_, &modes) == 0 && (modes.c_lflag & ICANON) == 0;
}

bool PseudoTerminal::ReadUntil(const std::function<bool()>& done, double timeout_s) {
  const std::int64_t deadline = Deadline(timeout_s);
  // Tested before the time, so a condition that already holds succeeds even with a timeout of 0.
  while (!done()) {
    const int ms = MillisUntil(deadline);
    if (ms == 0) return false;
    ReadAvailable(ms < 20 ? ms : 20);
  }
  return true;
}

int PseudoTerminal::Wait(double timeout_s) {
  const std::int64_t deadline = Deadline(timeout_s);
  int status = 0;
  while (pid_ > 0) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    const int ms = MillisUntil(deadline);
    if (ms == 0) return -1;
    ReadAvailable(ms < 20 ? ms : 20);
  }
  // What was written before the end.
  for (int i = 0; i < 5; ++i) ReadAvailable(0);
  // A program ended by SIGTERM (15) gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace zantest
