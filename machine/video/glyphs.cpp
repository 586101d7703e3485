#include "machine/video/glyphs.h"

#include <algorithm>

namespace machine {
namespace {

struct Reverse {
  char32_t code_point;
  std::uint8_t byte;
};

// Characters the code page shows with another code point's glyph: E1h serves
// as German sharp s and Greek beta, E6h as micro sign and mu, EAh as omega and
// the ohm sign.
//                                 code point  byte
constexpr Reverse kLookAlikes[] = {{0x03B2, 0xE1}, {0x03BC, 0xE6}, {0x2126, 0xEA}};

constexpr std::size_t kNonAscii = 128 + 32 + std::size(kLookAlikes);  // 80h-FFh, 01h-1Fh and 7Fh glyphs

// Every code point above U+007F that has a byte, sorted for a binary search.
constexpr std::array<Reverse, kNonAscii> kReverse = [] {
  std::array<Reverse, kNonAscii> t{};
  std::size_t n = 0;
  for (int b = 1; b < 0x20; ++b) t[n++] = {kCodePage437[static_cast<std::size_t>(b)], static_cast<std::uint8_t>(b)};
  t[n++] = {kCodePage437[0x7F], 0x7F};
  for (int b = 0x80; b < 0xFF; ++b) t[n++] = {kCodePage437[static_cast<std::size_t>(b)], static_cast<std::uint8_t>(b)};
  t[n++] = {0x00A0, 0xFF};  // FFh is the no-break space; it only looks blank
  for (const Reverse& r : kLookAlikes) t[n++] = r;
  std::sort(t.begin(), t.end(), [](const Reverse& a, const Reverse& b) { return a.code_point < b.code_point; });
  return t;
}();

constexpr bool Unique(const std::array<Reverse, kNonAscii>& t) {
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (t[i].code_point == t[i - 1].code_point) return false;
  }
  return t[0].code_point > 0x7F;
}
static_assert(Unique(kReverse), "each code point has one byte, and none is ASCII");

}  // namespace

int UnicodeToCp437(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  auto it = std::lower_bound(kReverse.begin(), kReverse.end(), c,
                             [](const Reverse& r, char32_t v) { return r.code_point < v; });
  if (it == kReverse.end() || it->code_point != c) return -1;
  return it->byte;
}

}  // namespace machine
