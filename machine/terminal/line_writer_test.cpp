#include "machine/terminal/line_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "machine/program/spawn.h"
#include "machine/session/console_segment.h"
#include "machine/terminal/pc_signals.h"
#include "testing/folders.h"
#include "testing/run_command.h"

namespace machine {
namespace {

// Every byte, after a pause: a reader slower than the driver, so that the
// thread falls behind the rows that scroll.
void WriteSlowly(int fd, const char* bytes, std::size_t n, int) {
  poll(nullptr, 0, 1);
  while (n > 0) {
    const ssize_t w = write(fd, bytes, n);
    if (w <= 0) return;
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Rows scroll into the history in runs of every size, round its ring more
// than twice, while the thread that writes their lines lags behind; the
// options change between hand-overs. Out of the pipe come the lines of
// each row as it was when it scrolled, with its options, in order: no row
// is overwritten before the thread has read it.
TEST(LineWriter, EveryRowComesOutAsItScrolledWithItsOptionsInOrder) {
  auto history = std::make_unique<ScrollHistory>();
  history->added = history->sent = 0;
  std::mt19937 random(7);
  const std::uint8_t glyphs[] = {' ', 0xDB, 0xB1, 'a', 0xDC, 0x00};
  const TextOptions kinds[] = {{TextColours::kSixteen, false, kColumns},
                               {TextColours::kTruecolor, false, kColumns},
                               {TextColours::kSixteen, true, 40},
                               {TextColours::kPlain, false, kColumns}};

  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  std::string read_back;
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) read_back.append(buffer, static_cast<std::size_t>(n));
  });
  std::string expected;
  {
    ColourChanges writers, ours;
    LineWriter writer(*history, WriteSlowly, writers);
    for (int run = 0; history->added < 2 * kHistoryRows + 5000; ++run) {
      const std::uint64_t rows = 1 + random() % 3000;
      writer.RoomFor(rows);
      const TextOptions& options = kinds[run / 3 % 4];
      for (std::uint64_t r = 0; r < rows; ++r) {
        std::uint8_t row[kHistoryRowBytes];
        std::uint8_t attribute = static_cast<std::uint8_t>(random());
        for (int c = 0; c < kColumns; ++c) {
          if (random() % 4 == 0) attribute = static_cast<std::uint8_t>(random());
          row[2 * c] = glyphs[random() % sizeof glyphs];
          row[2 * c + 1] = attribute;
        }
        AddHistoryRow(*history, row);
        AppendRowLine(expected, row, options, ours);
      }
      writer.Hand(history->sent, history->added, fds[1], options);
      history->sent = history->added;
      if (run == 5) writer.Flush();
    }
  }  // the writer waits for its lines as it goes
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(read_back.size(), expected.size());
  EXPECT_TRUE(read_back == expected);
}

// The main thread and the lines' thread may note a break at the same
// moment (the terminal gone, the reader of the pipe gone): one of them
// notes it, once, and the program ends by that one's signal.
TEST(LineWriter, ABreakNotedByBothThreadsAtOnceIsNotedOnce) {
  const ConsoleSegment segment = ConsoleSegment::Create();
  ASSERT_TRUE(segment.ok());
  PcSignals signals(*segment, false, STDIN_FILENO, STDOUT_FILENO);
  for (int round = 0; round < 5000; ++round) {
    std::atomic<int> ready{0};
    bool noted[2] = {false, false};
    const int sigs[2] = {SIGHUP, SIGPIPE};
    auto note = [&](int i) {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      noted[i] = PcSignals::NoteBreak(sigs[i]);
    };
    std::thread other(note, 1);
    note(0);
    other.join();
    ASSERT_NE(noted[0], noted[1]) << "round " << round;
    bool signalled = true;
    ASSERT_EQ(signals.TakeBreak(&signalled), sigs[noted[0] ? 0 : 1]) << "round " << round;
    EXPECT_FALSE(signalled);
    EXPECT_FALSE(PcSignals::BreakPending());
  }
}

// zant_line_faults with its standard output on `out`; its pid.
pid_t StartLineFaults(const std::string& fault, int lines, int out) {
  SpawnRequest r;
  r.argv = {zantest::Program("zant_line_faults"), fault, std::to_string(lines)};
  r.env = ChildEnvironment(false);
  r.env.push_back("NO_COLOR=1");
  const Fd null(open("/dev/null", O_RDWR | O_CLOEXEC));
  r.stdio[0] = null.get();
  r.stdio[1] = out;
  r.stdio[2] = null.get();
  return Spawn(r).pid;
}

// A program's lines into a pipe, more than a thread of their own is worth,
// with the thread working, without a pipe to wake it on a break (a system
// out of descriptors) and without the thread (one out of threads): every
// line comes out, in order; and with nobody reading the pipe, Ctrl-C ends
// the program at once, by its signal.
TEST(LineWriter, WithoutItsWakeOrItsThreadEveryLineComesAndCtrlCEnds) {
  constexpr int kLines = 30000;
  std::string expected;
  for (int i = 0; i < kLines; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "line %06d\n", i);
    expected += line;
  }
  for (const char* fault : {"none", "pipe", "thread"}) {
    SCOPED_TRACE(fault);
    const zantest::CommandResult r =
        zantest::RunCommand({"zant_line_faults", fault, std::to_string(kLines)}, {.env = {"NO_COLOR=1"}, .timeout_s = 20});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.size(), expected.size());
    EXPECT_TRUE(r.out == expected);

    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    Fd out_read(out[0]), out_write(out[1]);
    const pid_t pid = StartLineFaults(fault, kLines, out_write.get());
    ASSERT_GT(pid, 0);
    // Until the pipe is full and the program waits on it, its handlers
    // long set up.
    const auto full = [&] {
      int unread = 0;
      return ioctl(out_read.get(), FIONREAD, &unread) == 0 && unread > 32768 && zantest::Asleep(pid);
    };
    for (int i = 0; i < 400 && !full(); ++i) poll(nullptr, 0, 5);
    EXPECT_TRUE(full()) << "the program never waited on the pipe";
    kill(pid, SIGINT);
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) poll(nullptr, 0, 2);
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended) << "still running 5 s after Ctrl-C";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  }
}

}  // namespace
}  // namespace machine
