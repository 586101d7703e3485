// UTF-8, by one strict rule for every reader and writer of it in the PC:
// shortest forms only, no surrogates (U+D800-U+DFFF), nothing past
// U+10FFFF. What to do with bytes that break it is each caller's own
// (a key dropped, U+FFFD, a byte of its own, a name that is not UTF-8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace machine {

enum class Utf8Status : std::uint8_t {
  kValid,       // a character
  kInvalid,     // bytes no character starts with
  kUnfinished,  // the start of a character whose next bytes have not come
};

struct Utf8Decoded {
  Utf8Status status;
  // kValid: the character's bytes. kInvalid: the bytes up to the one that
  // broke the sequence (at least 1), which starts anew. kUnfinished: all
  // the bytes given.
  std::uint8_t length;
  char32_t code;  // kValid only
};

// The character at the front of `bytes` (n > 0).
Utf8Decoded DecodeUtf8(const std::uint8_t* bytes, std::size_t n);
inline Utf8Decoded DecodeUtf8(std::string_view bytes) {
  return DecodeUtf8(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// A code point as UTF-8; at most 4 bytes. `c` is a scalar value.
struct Utf8 {
  std::uint8_t length;
  char bytes[4];
};

constexpr Utf8 EncodeUtf8(char32_t c) {
  if (c < 0x80) return {1, {static_cast<char>(c), 0, 0, 0}};
  if (c < 0x800) {
    return {2, {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F)), 0, 0}};
  }
  if (c < 0x10000) {
    return {3,
            {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
             static_cast<char>(0x80 | (c & 0x3F)), 0}};
  }
  return {4,
          {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
           static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))}};
}

inline void AppendUtf8(std::string& out, char32_t c) {
  Utf8 u = EncodeUtf8(c);
  out.append(u.bytes, u.length);
}

}  // namespace machine
