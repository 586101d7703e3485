#include "machine/program/headless_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "machine/session/clock.h"
#include "machine/program/spawn.h"

namespace machine {

namespace {

// Closed on exec from the start: a program another thread starts meanwhile
// must not keep the idle pipe's write end, whose end of file tells that
// this session's programs have gone.
bool MakePipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end = Fd(fds[0]);
  write_end = Fd(fds[1]);
  return true;
}

// The session's first program: the descriptors of the console segment, the
// wake pipe's read end and the idle pipe's write end, named by its
// variables; input from `input`, not from our standard input, as keys come
// from the runner; a process group of its own, which End signals.
SpawnRequest SessionRequest(const std::vector<std::string>& argv, const std::string& directory,
                            const std::vector<std::string>& extra_env, int console_fd, int wake_fd, int idle_fd,
                            int input) {
  SpawnRequest request;
  request.argv = argv;
  // The runner's own settings replace what its environment says.
  std::vector<std::string> set = {std::string(kConsoleVariable) + "=" + std::to_string(console_fd),
                                  std::string(kWakeVariable) + "=" + std::to_string(wake_fd),
                                  std::string(kIdleVariable) + "=" + std::to_string(idle_fd)};
  set.insert(set.end(), extra_env.begin(), extra_env.end());
  request.env = ChildEnvironment(false, set);
  request.directory = directory;
  request.stdio[0] = input;
  request.keep_fds = {console_fd, wake_fd, idle_fd};
  request.new_process_group = true;
  // The program ends through its break path when the runner dies, even by
  // SIGKILL, and passes the hang-up on to its own children.
  request.parent_death_signal = SIGHUP;
  return request;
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
  // Without a terminal: keys come from the runner, not from our stdin.
  const Fd null_input(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const Spawned spawned = Spawn(SessionRequest(argv, directory, extra_env, segment_.fd(), wake_read_.get(),
                                               idle_write_.get(), null_input.get()));
  if (spawned.pid < 0) {
    error = std::strerror(spawned.error);
    return false;
  }
  pid_ = spawned.pid;
  if (spawned.error != 0) {
    Reap(true);
    error = std::string(argv[0]) + ": " + std::strerror(spawned.error);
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
  pid_t r = WaitForChild(pid_, status, block ? 0 : WNOHANG);
  if (r == pid_) {
    exit_code_ = ExitCodeOf(status);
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
        if (c == kIdleByteClock) return Event::kIdleForClock;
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

bool HeadlessSession::AdvanceClock() {
  Clock clock(segment_->clock);
  if (!clock.Advance()) return false;
  char c = 't';
  (void)!write(wake_write_.get(), &c, 1);
  return true;
}

void HeadlessSession::Stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGSTOP);
  // The first program has stopped (or ended) when this returns.
  int status = 0;
  if (WaitForChild(pid_, status, WUNTRACED) == pid_ && !WIFSTOPPED(status)) {
    exit_code_ = ExitCodeOf(status);
    pid_ = -1;
  }
}

void HeadlessSession::End(int grace_ms) {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  kill(-pid_, SIGCONT);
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
