#include "machine/session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "machine/clock.h"

extern char** environ;

namespace machine {

namespace {

bool MakePipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  read_end = Fd(fds[0]);
  write_end = Fd(fds[1]);
  return true;
}

}  // namespace

HeadlessSession::HeadlessSession() : segment_(ConsoleSegment::Create()) {
  if (!segment_.ok()) return;
  if (!MakePipe(wake_read_, wake_write_) || !MakePipe(idle_read_, idle_write_)) {
    wake_read_ = Fd();
    return;
  }
  // The runner never blocks on a full wake pipe: a pending byte is enough.
  fcntl(wake_write_.get(), F_SETFL, O_NONBLOCK);
}

HeadlessSession::~HeadlessSession() {
  if (pid_ > 0) End(500);
}

bool HeadlessSession::Start(const std::vector<std::string>& argv, const std::string& directory,
                            const std::vector<std::string>& extra_env, std::string& error) {
  if (!ok()) {
    error = "cannot set up a console session";
    return false;
  }
  if (argv.empty()) {
    error = "no program";
    return false;
  }
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!IsSessionVariable(*e)) env_strings.emplace_back(*e);
  }
  env_strings.push_back(std::string(kConsoleVariable) + "=" + std::to_string(segment_.fd()));
  env_strings.push_back(std::string(kWakeVariable) + "=" + std::to_string(wake_read_.get()));
  env_strings.push_back(std::string(kIdleVariable) + "=" + std::to_string(idle_write_.get()));
  for (const auto& e : extra_env) env_strings.push_back(e);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  // Exec failures come back through a close-on-exec pipe.
  Fd report_read, report_write;
  if (!MakePipe(report_read, report_write)) {
    error = std::strerror(errno);
    return false;
  }
  int shared[] = {segment_.fd(), wake_read_.get(), idle_write_.get()};
  pid_t runner = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    error = std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    setpgid(0, 0);
#if defined(__linux__)
    // The program ends through its break path when the runner dies, even by
    // SIGKILL; its own children see the wake pipe's end of file.
    prctl(PR_SET_PDEATHSIG, SIGHUP);
    if (getppid() != runner) _exit(127);
#else
    (void)runner;
#endif
    for (int fd : shared) fcntl(fd, F_SETFD, 0);
    // Without a terminal: keys come from the runner, not from our stdin.
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) {
      dup2(null_fd, STDIN_FILENO);
      close(null_fd);
    }
    if (!directory.empty() && chdir(directory.c_str()) != 0) {
      int e = errno;
      (void)!write(report_write.get(), &e, sizeof e);
      _exit(127);
    }
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);  // the runner ignores it; the program starts as any would
    if (std::strchr(argp[0], '/') != nullptr) {
      execve(argp[0], argp.data(), envp.data());
    } else {
      // PATH lookup by hand: never through a shell.
      const char* path = std::getenv("PATH");
      std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
      std::size_t start = 0;
      while (start <= dirs.size()) {
        std::size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + argp[0];
        execve(candidate.c_str(), argp.data(), envp.data());
        if (colon == std::string::npos) break;
        start = colon + 1;
      }
    }
    int e = errno;
    (void)!write(report_write.get(), &e, sizeof e);
    _exit(127);
  }
  setpgid(pid, pid);
  report_write.Close();
  int child_errno = 0;
  ssize_t n;
  do {
    n = read(report_read.get(), &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  report_read.Close();
  pid_ = pid;
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    Reap(true);
    error = std::string(argv[0]) + ": " + std::strerror(child_errno);
    return false;
  }
  // Only the programs of the session keep the write end now, so its end of
  // file says that they have all gone.
  idle_write_ = Fd();
  return true;
}

void HeadlessSession::Reap(bool block) {
  if (pid_ <= 0) return;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
  } else if (r < 0) {
    pid_ = -1;
  }
}

HeadlessSession::Event HeadlessSession::Wait(std::int64_t deadline_ns) {
  for (;;) {
    Reap(false);
    if (pid_ <= 0) return Event::kExited;
    std::int64_t now = MonotonicNanos();
    if (now >= deadline_ns) return Event::kTimedOut;
    // The pipe's end of file comes when every program of the session has
    // gone; a short timeout catches the program itself ending first.
    int timeout_ms = static_cast<int>(std::min<std::int64_t>((deadline_ns - now) / 1000000 + 1, 20));
    pollfd p{idle_read_.get(), POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r > 0) {
      char c = 0;
      ssize_t n = read(idle_read_.get(), &c, 1);
      if (n == 1) {
        if (c == kIdleByteKey) return Event::kIdleForKey;
        if (c == kIdleByteKeyOrClock) return Event::kIdleForKeyOrClock;
      } else if (n == 0) {
        Reap(true);
        return Event::kExited;
      }
    }
  }
}

bool HeadlessSession::Type(BiosKey key) {
  if (!PushKey(segment_->keyboard, key)) return false;
  char c = 'k';
  (void)!write(wake_write_.get(), &c, 1);
  return true;
}

void HeadlessSession::End(int grace_ms) {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  std::int64_t deadline = MonotonicNanos() + static_cast<std::int64_t>(grace_ms) * 1000000;
  while (pid_ > 0 && MonotonicNanos() < deadline) {
    Reap(false);
    if (pid_ > 0) usleep(2000);
  }
  if (pid_ > 0) {
    kill(-pid_, SIGKILL);
    Reap(true);
  }
}

}  // namespace machine
