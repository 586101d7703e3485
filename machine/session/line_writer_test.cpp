#include "machine/session/line_writer.h"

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

// Every byte, after a pause: a reader slower than the driver, so that rows
// wait while others are written.
void WriteEvery(int fd, const char* bytes, std::size_t n, int) {
  poll(nullptr, 0, 1);
  while (n > 0) {
    const ssize_t w = write(fd, bytes, n);
    if (w <= 0) return;
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Rows handed over in pieces of every size, the options changing between
// them and the ring of the history wrapping meanwhile, come out of a pipe
// as the lines of each row with its options, in the order handed over.
TEST(LineWriter, RowsComeOutInOrderWithTheOptionsTheyWereHandedWith) {
  auto history = std::make_unique<ScrollHistory>();
  std::mt19937 random(7);
  const std::uint8_t glyphs[] = {' ', 0xDB, 0xB1, 'a', 0xDC, 0x00};
  for (auto& row : history->rows) {
    std::uint8_t attribute = static_cast<std::uint8_t>(random());
    for (int c = 0; c < kColumns; ++c) {
      if (random() % 4 == 0) attribute = static_cast<std::uint8_t>(random());
      row[2 * c] = glyphs[random() % sizeof glyphs];
      row[2 * c + 1] = attribute;
    }
  }
  // Rows numbered past the ring's end, so that a piece wraps round it.
  const std::uint64_t first = kHistoryRows - 1500;
  history->added = kHistoryRows + 1500;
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
    LineWriter writer(WriteEvery);
    std::uint64_t from = first;
    for (int piece = 0; from < history->added; ++piece) {
      const std::uint64_t to = std::min<std::uint64_t>(history->added, from + 1 + random() % 700);
      const TextOptions& options = kinds[piece / 3 % 4];
      writer.Hand(*history, from, to, fds[1], options);
      ColourChanges changes;
      for (std::uint64_t n = from; n < to; ++n) AppendRowLine(expected, HistoryRow(*history, n), options, changes);
      from = to;
      if (piece == 5) writer.Flush();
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
