// The lines of the rows that scroll off, for a pipe or a file, built and
// written on a thread of their own while the driver types on: a long TYPE
// into a pipe then takes the longer of the two, not both one after the
// other. The thread reads the rows where they lie, in the history, and they
// are written in the order handed over; the history takes no row that
// would overwrite one still waiting (RoomFor).
//
// The thread starts with the first rows handed over and takes no signal
// (they are the main thread's); a break noted wakes it through a pipe of
// its own, and its writes stop on a break or at the end of a program's time
// to write as the main thread's do. Without that pipe, or when the thread
// cannot start, no thread is used at all: the caller writes the lines
// itself (Hand answers false). A terminal is written to by the main thread
// alone: the screen and its lines must not cross.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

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

  // The rows are read from `history`; `changes` becomes the thread's: the
  // caller waits for the lines (Flush) before it builds lines with it again.
  LineWriter(const ScrollHistory& history, WriteFunction write, ColourChanges& changes);
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  // Waits for the lines handed over, then ends the thread.
  ~LineWriter();

  // The rows up to number `to` (those from the last hand-over on, or from
  // `from` at the first) as lines with `options`, to `fd`. False, at the
  // first, when the thread and the pipe that wakes it cannot both be had:
  // nothing was taken, and nothing ever will be.
  bool Hand(std::uint64_t from, std::uint64_t to, int fd, const TextOptions& options);
  // Waits until `rows` more rows can go into the history without
  // overwriting one that waits for its line.
  void RoomFor(std::uint64_t rows);
  // Waits until every row handed over is written (or dropped by a break).
  void Flush();

 private:
  // Rows handed over with the same descriptor and options.
  struct Stretch {
    std::uint64_t to;
    int fd;
    TextOptions options;
  };
  static constexpr std::size_t kStretches = 8;

  bool Start();
  void Run();
  void Nudge();

  const ScrollHistory& history_;
  WriteFunction write_;
  ColourChanges& changes_;  // the thread's while it runs
  std::mutex mutex_;
  std::condition_variable work_;  // rows wait, or the end
  std::condition_variable room_;  // rows were written
  std::array<Stretch, kStretches> stretches_{};
  std::size_t stretch_count_ = 0;
  std::uint64_t handed_ = 0;   // rows below it are handed over
  std::uint64_t read_ = 0;     // rows below it are read: the history may take their place
  std::uint64_t written_ = 0;  // rows below it are written (or dropped)
  bool sleeping_ = false;      // the thread waits to be woken
  bool ending_ = false;
  bool refused_ = false;  // no thread could be had
  Fd wake_read_;  // written on a break (see PcSignals::WatchBreaks)
  Fd wake_write_;
  std::thread thread_;
  std::string text_;  // the thread's
};

// For tests: from now on a start finds no pipe for the wake, or no thread,
// as on a system out of descriptors or of threads (kNone: as it is).
enum class LineWriterFault { kNone, kNoWakePipe, kNoThread };
void InjectLineWriterFault(LineWriterFault fault);

}  // namespace machine
