// The lines of the rows that scroll off, for a pipe or a file, built and
// written on a thread of their own while the driver types on: a long TYPE
// into a pipe then takes the longer of the two, not both one after the
// other. Rows are copied when handed over and written in the order given.
//
// The thread starts with the first rows handed over and takes no signal
// (they are the main thread's); a break noted wakes it through a pipe of
// its own, and its writes stop on a break or at the end of a program's time
// to write as the main thread's do. A terminal is written to by the main
// thread alone: the screen and its lines must not cross.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "machine/pictures/text_picture.h"
#include "machine/session/fd.h"
#include "machine/session/history.h"

namespace machine {

class LineWriter {
 public:
  // How the lines reach the descriptor: every byte, unless a break or the
  // end of the program's time to write comes first; `wake_fd` is readable
  // when a break was noted.
  using WriteFunction = void (*)(int fd, const char* bytes, std::size_t n, int wake_fd);

  explicit LineWriter(WriteFunction write);
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  // Waits for the lines handed over, then ends the thread.
  ~LineWriter();

  // Rows [from, to) of the history as lines with `options`, to `fd`. Waits
  // while kMostWaiting rows wait already, or while rows for another
  // descriptor or other options are not written yet.
  void Hand(const ScrollHistory& history, std::uint64_t from, std::uint64_t to, int fd, const TextOptions& options);
  // Waits until every row handed over is written (or dropped by a break).
  void Flush();

  static constexpr std::size_t kMostWaiting = 256;

 private:
  void Run();
  void Nudge();
  bool Same(int fd, const TextOptions& options) const;
  void Start();

  WriteFunction write_;
  std::mutex mutex_;
  std::condition_variable work_;  // rows wait, or the end
  std::condition_variable room_;  // rows were taken or written
  std::vector<std::uint8_t> waiting_;  // rows handed over, kHistoryRowBytes each
  int fd_ = -1;
  TextOptions options_;
  bool busy_ = false;  // the thread is writing rows it took
  bool ending_ = false;
  Fd wake_read_;   // written on a break (see PcSignals::WatchBreaks)
  Fd wake_write_;
  std::thread thread_;
  // The thread's own.
  std::vector<std::uint8_t> taken_;
  std::string text_;
  ColourChanges changes_;
};

}  // namespace machine
