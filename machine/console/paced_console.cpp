#include "machine/console/paced_console.h"

namespace machine {
namespace {

constexpr std::int64_t kStep_ns = 10'000'000;

}  // namespace

void PacedConsole::Start() {
  start_ns_ = clock_.SessionNanos();
  written_ = 0;
  rest_at_once_ = false;
  stopped_ = false;
}

bool PacedConsole::Write(const std::uint8_t* bytes, std::size_t n) {
  if (stopped_) return false;
  if (speed_.instant() || rest_at_once_) {
    video_.ConsoleWrite(bytes, n);
    return true;
  }
  while (n > 0) {
    const std::int64_t now = clock_.SessionNanos() - start_ns_;
    const std::int64_t due = speed_.BytesBy(now) - written_;
    if (due > 0) {
      const std::size_t piece = static_cast<std::uint64_t>(due) < n ? static_cast<std::size_t>(due) : n;
      video_.ConsoleWrite(bytes, piece);
      bytes += piece;
      n -= piece;
      written_ += static_cast<std::int64_t>(piece);
      if (SessionEnd::Interrupted()) return true;
      continue;
    }
    // Woken for the next byte, but no more often than a frame would show:
    // the bytes due meanwhile go in together, and never later than the
    // last byte of this write is due.
    std::int64_t next = speed_.NanosUntilByte(written_ + 1);
    if (next < now + kStep_ns) next = now + kStep_ns;
    const std::int64_t last = speed_.NanosUntilByte(written_ + static_cast<std::int64_t>(n));
    if (next > last) next = last;
    BiosKey key = 0;
    if (keyboard_.KeyBefore(start_ns_ + next, key)) {
      if (key == kKeyEsc) {
        stopped_ = true;
        return false;
      }
      (void)keyboard_.ReadKey(key);
      rest_at_once_ = true;
      video_.ConsoleWrite(bytes, n);
      return true;
    }
    if (SessionEnd::Interrupted()) return true;
  }
  return true;
}

}  // namespace machine
