#include "zanpic/session_pool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "machine/disk/whole_file_replace.h"
#include "machine/program/spawn.h"
#include "machine/session/fd.h"

namespace zanpic {
namespace {

// Everything a descriptor gives until its end.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// The runner's first line of complaint, without the program's name before
// it or the picture's own (zanpic names the picture itself).
std::string ReasonOf(const std::string& err, const std::string& path) {
  std::string line = err.substr(0, err.find('\n'));
  for (const char* who : {"zanrun: ", "zancom: "}) {
    if (line.rfind(who, 0) == 0) line.erase(0, std::strlen(who));
  }
  if (line.rfind(path + ": ", 0) == 0) line.erase(0, path.size() + 2);
  return line;
}

}  // namespace

SessionPool::SessionPool(const std::vector<Picture>& pictures, const SessionPlan& plan, int workers)
    : pictures_(pictures), plan_(plan) {
  if (workers < 1) workers = 1;
  // The largest pictures first, so that the last sessions to end are short
  // ones and no processor waits alone for a long one at the end.
  std::vector<off_t> sizes(pictures.size(), 0);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    struct stat st {};
    if (stat(pictures[i].path.c_str(), &st) == 0) sizes[i] = st.st_size;
    order_.push_back(i);
  }
  std::stable_sort(order_.begin(), order_.end(), [&sizes](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  // The signals that end zanpic are the main thread's alone.
  sigset_t ending, old;
  sigemptyset(&ending);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, s);
  pthread_sigmask(SIG_BLOCK, &ending, &old);
  for (int w = 0; w < workers; ++w) workers_.emplace_back([this] { Work(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

SessionPool::~SessionPool() {
  Stop();
  for (std::thread& t : workers_) t.join();
}

bool SessionPool::Take(int milliseconds, std::vector<Outcome>& outcomes) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                    [this] { return !outcomes_.empty() || ended_ == workers_.size(); });
  outcomes.insert(outcomes.end(), outcomes_.begin(), outcomes_.end());
  outcomes_.clear();
  return ended_ != workers_.size() || !outcomes.empty();
}

void SessionPool::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return;
  stopping_ = true;
  for (pid_t pid : running_) kill(pid, SIGTERM);
}

void SessionPool::Work() {
  for (;;) {
    std::size_t index;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_ || next_ == order_.size()) break;
      index = order_[next_++];
    }
    std::string error = Run(pictures_[index]);
    std::lock_guard<std::mutex> lock(mutex_);
    outcomes_.push_back({index, std::move(error)});
    changed_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ++ended_;
  changed_.notify_all();
}

std::string SessionPool::Run(const Picture& picture) {
  if (!picture.failed.empty()) return picture.failed;
  if (std::string e = WhyUnreadable(picture.path); !e.empty()) return e;
  if (picture.output.empty()) return RunSession(picture, STDOUT_FILENO);
  struct stat st {};
  if (!plan_.force && lstat(picture.output.c_str(), &st) == 0) {
    return picture.output + " exists (--force replaces it)";
  }
  if (!plan_.output_on_standard_output) return RunSession(picture, -1);
  // The runner's text comes on its standard output, and goes into the file
  // through the one whole-file replace: no half-written file on a failure.
  std::string error;
  const machine::ReplaceError e =
      machine::ReplaceWholeFile(picture.output, machine::OtherLinks::kKeepOld, machine::Durability::kUnsynced, [&](int fd) -> machine::ReplaceError {
        error = RunSession(picture, fd);
        if (error.empty()) return {};
        return {machine::DosError::kGeneralFailure, error};
      });
  if (!error.empty()) return error;
  return e.failed() ? picture.output + ": not written: " + e.why : std::string();
}

std::string SessionPool::RunSession(const Picture& picture, int standard_output) {
  std::vector<std::string> argv{plan_.programs + "/zanrun"};
  argv.insert(argv.end(), plan_.drawing_args.begin(), plan_.drawing_args.end());
  argv.insert(argv.end(), plan_.output_args.begin(), plan_.output_args.end());
  if (!plan_.output_on_standard_output) argv.push_back(picture.output.empty() ? "-" : picture.output);
  argv.insert(argv.end(), {"--", plan_.programs + "/zancom", "/C", "TYPE", picture.path});

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::strerror(errno);
  machine::Fd err_read(fds[0]), err_write(fds[1]);
  machine::Fd null_out;
  if (standard_output < 0) {
    null_out = machine::Fd(open("/dev/null", O_WRONLY | O_CLOEXEC));
    standard_output = null_out.get();
  }
  machine::SpawnRequest request;
  request.argv = argv;
  request.env = machine::ChildEnvironment(false);
  request.stdio[0] = -1;
  request.stdio[1] = standard_output;
  request.stdio[2] = err_write.get();
  struct stat before {};
  const bool existed = !picture.output.empty() && stat(picture.output.c_str(), &before) == 0;
  const machine::Spawned child = machine::Spawn(request);
  err_write.Close();
  if (child.pid < 0) return argv[0] + ": " + std::strerror(child.error);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_.insert(child.pid);
    if (stopping_) kill(child.pid, SIGTERM);
  }
  const std::string err = ReadAll(err_read.get());
  int status = 0;
  machine::WaitForChild(child.pid, status);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_.erase(child.pid);
  }
  // The runner writes what it has even when the session failed (a
  // recording's part when it is ended or out of time, the screen of a
  // program that failed): a failed picture keeps no file this session made.
  struct stat after {};
  if (machine::ExitCodeOf(status) != 0 && !picture.output.empty() && stat(picture.output.c_str(), &after) == 0 &&
      S_ISREG(after.st_mode) && (!existed || after.st_ino != before.st_ino || after.st_dev != before.st_dev)) {
    unlink(picture.output.c_str());
  }
  if (child.error != 0) return argv[0] + ": " + std::strerror(child.error);
  const int code = machine::ExitCodeOf(status);
  if (code == 0) return {};
  const std::string reason = ReasonOf(err, picture.path);
  return reason.empty() ? "the session ended with status " + std::to_string(code) : reason;
}

}  // namespace zanpic
