#include "machine/session/line_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "machine/session/pc_signals.h"

namespace machine {
namespace {

// Lines are written in pieces of about this many bytes: what a pipe takes
// at once, and all the text the thread holds.
constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

LineWriter::LineWriter(WriteFunction write) : write_(write) {}

LineWriter::~LineWriter() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  work_.notify_one();
  thread_.join();
  PcSignals::StopWatchingBreaks(wake_write_.get());
}

bool LineWriter::Same(int fd, const TextOptions& options) const {
  return fd == fd_ && options.colours == options_.colours && options.bright_background == options_.bright_background &&
         options.width == options_.width;
}

void LineWriter::Start() {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    wake_read_ = Fd(fds[0]);
    wake_write_ = Fd(fds[1]);
    PcSignals::WatchBreaks(wake_write_.get());
  }
  // The thread starts with every signal blocked and keeps them so.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  thread_ = std::thread([this] { Run(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void LineWriter::Hand(const ScrollHistory& history, std::uint64_t from, std::uint64_t to, int fd,
                      const TextOptions& options) {
  if (!thread_.joinable()) Start();
  std::unique_lock<std::mutex> lock(mutex_);
  while (from < to) {
    const auto room = [&] {
      return waiting_.size() < kMostWaiting * kHistoryRowBytes && (waiting_.empty() || Same(fd, options));
    };
    if (!room()) {
      Nudge();
      room_.wait(lock, room);
    }
    fd_ = fd;
    options_ = options;
    for (std::size_t n = waiting_.size() / kHistoryRowBytes; n < kMostWaiting && from < to; ++n, ++from) {
      const std::uint8_t* row = HistoryRow(history, from);
      waiting_.insert(waiting_.end(), row, row + kHistoryRowBytes);
    }
    work_.notify_one();
  }
}

void LineWriter::Flush() {
  if (!thread_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto written = [&] { return waiting_.empty() && !busy_; };
  if (!written()) {
    Nudge();
    room_.wait(lock, written);
  }
}

// Before the main thread waits for the thread: a write of the thread's that
// waits looks again at a break and at the program's time to write, which
// may have come since it began.
void LineWriter::Nudge() {
  const char nudge = 'n';
  (void)!write(wake_write_.get(), &nudge, 1);
}

void LineWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return ending_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    taken_.swap(waiting_);
    const int fd = fd_;
    const TextOptions options = options_;
    busy_ = true;
    room_.notify_all();
    lock.unlock();
    text_.clear();
    for (std::size_t at = 0; at < taken_.size(); at += kHistoryRowBytes) {
      AppendRowLine(text_, taken_.data() + at, options, changes_);
      if (text_.size() >= kPiece) {
        write_(fd, text_.data(), text_.size(), wake_read_.get());
        text_.clear();
      }
    }
    if (!text_.empty()) write_(fd, text_.data(), text_.size(), wake_read_.get());
    taken_.clear();
    lock.lock();
    busy_ = false;
    room_.notify_all();
  }
}

}  // namespace machine
