#include "machine/text/utf8.h"

namespace machine {

Utf8Decoded DecodeUtf8(const std::uint8_t* bytes, std::size_t n) {
  const std::uint8_t lead = bytes[0];
  if (lead < 0x80) return {Utf8Status::kValid, 1, lead};
  // The lead byte gives the length and the range of the second byte, which
  // rules out overlong forms, surrogates and what lies past U+10FFFF.
  std::uint8_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {Utf8Status::kInvalid, 1, 0};
  }
  char32_t code = lead & (0x7F >> length);
  for (std::uint8_t i = 1; i < length; ++i) {
    if (i >= n) return {Utf8Status::kUnfinished, i, 0};
    const std::uint8_t b = bytes[i];
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return {Utf8Status::kInvalid, i, 0};
    code = code << 6 | (b & 0x3F);
  }
  return {Utf8Status::kValid, length, code};
}

}  // namespace machine
