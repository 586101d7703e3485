#include "machine/terminal/line_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <system_error>

#include "machine/terminal/pc_signals.h"

namespace machine {
namespace {

// Lines are written in pieces of about this many bytes.
constexpr std::size_t kPiece = 32 * 1024;
// More than a line of 80 cells takes: a change of colours and a glyph each.
constexpr std::size_t kLongestLine = kMaxColumns * (sizeof(ColourChanges::Change::text) + 4) + 8;
// How soon the thread looks for more rows while they come (see Run).
constexpr std::chrono::milliseconds kLookAgain{2};

std::atomic<LineWriterFault> injected_fault{LineWriterFault::kNone};

bool SameOptions(const TextOptions& a, const TextOptions& b) {
  return a.colours == b.colours && a.bright_background == b.bright_background && a.width == b.width &&
         a.code_page == b.code_page;
}

}  // namespace

LineWriter::LineWriter(const ScrollHistory& history, WriteFunction write, ColourChanges& changes)
    : history_(history), write_(write), changes_(changes) {}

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

void InjectLineWriterFault(LineWriterFault fault) { injected_fault = fault; }

bool LineWriter::Start() {
  // The wake is there and watched before the thread is: a thread that
  // waits to write with no break to wake it would hold the program's end up
  // for ever.
  const LineWriterFault fault = injected_fault;
  int fds[2];
  if (fault == LineWriterFault::kNoWakePipe || pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  wake_read_ = Fd(fds[0]);
  wake_write_ = Fd(fds[1]);
  PcSignals::WatchBreaks(wake_write_.get());
  // Made here, so that the thread allocates nothing (and glibc gives it no
  // heap of its own).
  text_.reserve(kPiece + kLongestLine);
  // The thread starts with every signal blocked and keeps them so; the
  // main thread gets its own mask back whether or not the thread starts.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  if (fault != LineWriterFault::kNoThread) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No thread to be had (EAGAIN): the caller writes.
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (thread_.joinable()) return true;
  PcSignals::StopWatchingBreaks(wake_write_.get());
  wake_read_ = Fd();
  wake_write_ = Fd();
  return false;
}

bool LineWriter::Hand(std::uint64_t from, std::uint64_t to, int fd, const TextOptions& options) {
  if (!thread_.joinable()) {
    if (refused_) return false;
    handed_ = read_ = written_ = from;
    if (!Start()) {
      refused_ = true;
      return false;
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (to <= handed_) return true;
  Stretch* last = stretch_count_ > 0 ? &stretches_[stretch_count_ - 1] : nullptr;
  if (last != nullptr && last->fd == fd && SameOptions(last->options, options)) {
    last->to = to;
  } else {
    if (stretch_count_ == kStretches) {
      Nudge();
      work_.notify_one();
      room_.wait(lock, [&] { return stretch_count_ < kStretches; });
    }
    stretches_[stretch_count_++] = {to, fd, options};
  }
  handed_ = to;
  if (sleeping_) work_.notify_one();
  return true;
}

void LineWriter::RoomFor(std::uint64_t rows) {
  if (!thread_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto room = [&] { return history_.added + rows <= read_ + kHistoryRows; };
  if (!room()) {
    Nudge();
    work_.notify_one();
    room_.wait(lock, room);
  }
}

void LineWriter::Flush() {
  if (!thread_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto written = [&] { return written_ == handed_; };
  if (!written()) {
    Nudge();
    work_.notify_one();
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
  const auto work = [&] { return ending_ || stretch_count_ > 0; };
  for (;;) {
    // While a program types, rows come piece after piece: the thread looks
    // for them again a little later, unwoken, and sleeps until woken only
    // once none came for that long. A wake for each piece would cost more
    // than its lines.
    if (!work_.wait_for(lock, kLookAgain, work)) {
      sleeping_ = true;
      work_.wait(lock, work);
      sleeping_ = false;
    }
    if (stretch_count_ == 0) return;
    const Stretch stretch = stretches_[0];  // its end may move on meanwhile
    std::uint64_t n = read_;
    lock.unlock();
    while (n < stretch.to) {
      text_.clear();
      for (; n < stretch.to && text_.size() < kPiece; n = NextHistoryRow(history_, n)) {
        AppendRowLine(text_, HistoryRow(history_, n), stretch.options, changes_, HistoryColumns(history_, n));
      }
      {
        // The rows read may be written over while their lines go out.
        std::lock_guard<std::mutex> read(mutex_);
        read_ = n;
      }
      room_.notify_all();
      write_(stretch.fd, text_.data(), text_.size(), wake_read_.get());
    }
    lock.lock();
    written_ = stretch.to;
    if (stretches_[0].to == stretch.to) {
      for (std::size_t i = 1; i < stretch_count_; ++i) stretches_[i - 1] = stretches_[i];
      --stretch_count_;
    }
    room_.notify_all();
  }
}

}  // namespace machine
