// Eight bytes at a time in one 64-bit word (SWAR), on little-endian machines
// only: callers test kWordAtATime and take their byte-wise paths elsewhere.
// Bytes are numbered from the low end, as they lie in memory; a test marks
// bytes with their high bit. The tests are the short forms, in which only
// the lowest mark is sure to be right: a borrow or carry runs up from a
// marked byte, never down. Where a mark above the lowest is read, its byte
// is checked itself.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace machine {

inline constexpr bool kWordAtATime = std::endian::native == std::endian::little;
inline constexpr std::uint64_t kOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kHigh = 0x8080808080808080u;

inline std::uint64_t Load8(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

inline void Store8(std::uint8_t* p, std::uint64_t w) { std::memcpy(p, &w, sizeof w); }

// Bytes below 20h. A borrow from a marked byte may mark a blank (20h) above it.
constexpr std::uint64_t BelowBlank(std::uint64_t w) { return (w - kOnes * 0x20) & ~w & kHigh; }

// Bytes other than the digits and ';'.
constexpr std::uint64_t NotParameter(std::uint64_t w) {
  const std::uint64_t y = w ^ (kOnes * '0');  // digits 0-9, ':' 0Ah, ';' 0Bh
  const std::uint64_t above_semicolon = (y + kOnes * (0x80 - 0x0C)) | y;
  const std::uint64_t z = y ^ (kOnes * 0x0A);  // ':' becomes 0
  const std::uint64_t colon = (z - kOnes) & ~z;
  return (above_semicolon | colon) & kHigh;
}

// The index of the lowest marked byte; 8 for none.
constexpr int FirstMarked(std::uint64_t marks) { return std::countr_zero(marks) >> 3; }

// The bytes up to and with the lowest marked one; all eight for none.
constexpr std::uint64_t UpToFirstMarked(std::uint64_t marks) { return marks ^ (marks - 1); }

// w with byte `at` replaced by b.
constexpr std::uint64_t WithByte(std::uint64_t w, int at, int b) {
  return (w & ~(std::uint64_t{0xFF} << 8 * at)) | std::uint64_t(b) << 8 * at;
}

// Four bytes into the low bytes of four 16-bit lanes.
constexpr std::uint64_t Spread(std::uint32_t x) {
  std::uint64_t v = x;
  v = (v | v << 16) & 0x0000FFFF0000FFFFu;
  v = (v | v << 8) & 0x00FF00FF00FF00FFu;
  return v;
}
static_assert(Spread(0x44332211u) == 0x0044003300220011u);

// NotParameter agrees with a byte-wise reading for every byte in every
// position above parameter bytes: its lowest mark, and the bytes up to it.
static_assert([] {
  const auto parameters_by_bytes = [](std::uint64_t w) {
    for (int i = 0; i < 8; ++i) {
      const auto b = static_cast<std::uint8_t>(w >> 8 * i);
      if (!((b >= '0' && b <= '9') || b == ';')) return i;
    }
    return 8;
  };
  for (int b = 0; b < 256; ++b) {
    for (int at = 0; at < 8; ++at) {
      for (std::uint64_t filler : {std::uint64_t{0x3938'373B'3332'3130},    // "0123;789"
                                   std::uint64_t{0x3635'343B'3635'3B34}}) {  // "4;56;456"
        const std::uint64_t w = WithByte(filler, at, b);
        const int parameters = parameters_by_bytes(w);
        const std::uint64_t up_to = parameters == 8 ? ~std::uint64_t{0}
                                                    : (std::uint64_t{1} << 8 * parameters << 8) - 1;
        if (UpToFirstMarked(NotParameter(w)) != up_to) return false;
        if (FirstMarked(NotParameter(w)) != parameters) return false;
      }
    }
  }
  return true;
}());

}  // namespace machine
