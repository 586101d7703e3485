#include "machine/terminal/line_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace machine
