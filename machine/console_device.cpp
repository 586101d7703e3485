// The DOS console output layer in front of the ANSI driver. See
// console_device.h for the column counter's rules.
#include "machine/console_device.h"

#include <array>
#include <cstring>

namespace machine {
namespace {

constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr int kTabWidth = 8;

// The counter after the bytes (none of them a TAB), from `counter` before.
// Only the bytes after the last CR matter, and BS is rare: the common case
// is a count of the counted bytes, which the compiler vectorises.
std::uint16_t Count(std::uint16_t counter, const std::uint8_t* p, const std::uint8_t* end) {
  const std::uint8_t* last_cr = end;
  while (last_cr != p && last_cr[-1] != kCarriageReturn) --last_cr;
  if (last_cr != p) {
    p = last_cr;
    counter = 0;
  }
  const std::size_t n = static_cast<std::size_t>(end - p);
  if (std::memchr(p, kBackspace, n) == nullptr) {
    std::uint32_t counted = 0;
    for (std::size_t i = 0; i < n; ++i) counted += (p[i] >= 0x20) & (p[i] != 0x7F);
    return static_cast<std::uint16_t>(counter + counted);
  }
  for (; p < end; ++p) {
    const std::uint8_t b = *p;
    if (b >= 0x20) {
      counter = static_cast<std::uint16_t>(counter + (b != 0x7F));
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
