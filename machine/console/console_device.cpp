// The DOS console output layer in front of the ANSI driver. See
// console_device.h for the column counter's rules.
#include "machine/console/console_device.h"

#include <array>
#include <cstring>

namespace machine {
namespace {

constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr int kTabWidth = 8;

constexpr bool IsCounted(std::uint8_t b) { return b >= 0x20 && b != 0x7F; }

// The loops over a block of fixed size, with a byte-wide result, are the
// ones the compiler turns into vector code; they do the bulk of the work.
constexpr std::size_t kBlock = 64;

bool BlockHas(const std::uint8_t* p, std::uint8_t b) {
  std::uint8_t found = 0;
  for (std::size_t i = 0; i < kBlock; ++i) found |= p[i] == b;
  return found != 0;
}

std::size_t CountedBytes(const std::uint8_t* p, std::size_t n) {
  std::size_t total = 0;
  for (; n >= kBlock; p += kBlock, n -= kBlock) {
    std::uint8_t counted = 0;  // at most 64
    for (std::size_t i = 0; i < kBlock; ++i) {
      counted = static_cast<std::uint8_t>(counted + IsCounted(p[i]));
    }
    total += counted;
  }
  for (std::size_t i = 0; i < n; ++i) total += IsCounted(p[i]);
  return total;
}

// The counter after the bytes (none of them a TAB), from `counter` before.
// Only the bytes after the last CR matter, and BS is rare: the common case
// is a count of the counted bytes after the last CR.
std::uint16_t Count(std::uint16_t counter, const std::uint8_t* p, const std::uint8_t* end) {
  const std::uint8_t* last_cr = end;
  while (last_cr - p >= static_cast<std::ptrdiff_t>(kBlock) &&
         !BlockHas(last_cr - kBlock, kCarriageReturn)) {
    last_cr -= kBlock;
  }
  while (last_cr != p && last_cr[-1] != kCarriageReturn) --last_cr;
  if (last_cr != p) {
    p = last_cr;
    counter = 0;
  }
  const std::size_t n = static_cast<std::size_t>(end - p);
  if (std::memchr(p, kBackspace, n) == nullptr) {
    return static_cast<std::uint16_t>(counter + CountedBytes(p, n));
  }
  for (; p < end; ++p) {
    const std::uint8_t b = *p;
    if (IsCounted(b)) {
      ++counter;
    } else if (b == kBackspace && counter > 0) {
      --counter;
    }
  }
  return counter;
}

}  // namespace

void ConsoleDevice::Write(const std::uint8_t* bytes, std::size_t n) {
  static constexpr std::array<std::uint8_t, kTabWidth> kBlanks = {' ', ' ', ' ', ' ',
                                                                  ' ', ' ', ' ', ' '};
  std::uint16_t counter = segment_.ansi.column_counter;
  const std::uint8_t* p = bytes;
  const std::uint8_t* const end = bytes + n;
  while (p < end) {
    const void* found = std::memchr(p, kTab, static_cast<std::size_t>(end - p));
    const std::uint8_t* tab = found != nullptr ? static_cast<const std::uint8_t*>(found) : end;
    if (tab != p) {
      driver_.Write(p, static_cast<std::size_t>(tab - p));
      counter = Count(counter, p, tab);
    }
    if (tab == end) break;
    // A TAB is 8 - (counter mod 8) blanks, each of them counted.
    const int blanks = kTabWidth - counter % kTabWidth;
    driver_.Write(kBlanks.data(), static_cast<std::size_t>(blanks));
    counter = static_cast<std::uint16_t>(counter + blanks);
    p = tab + 1;
  }
  segment_.ansi.column_counter = counter;
}

}  // namespace machine
