/*
 * Checks the code page 437 tables against fixed pairs and against each other. Bytes are turned
 * into code points, encoded as UTF-8 and decoded again by a separate reader, so that an encoder
 * error cannot hide behind a matching decoder error. The reverse map is then checked by round
 * trips and single cases, and the upper-case test chains all three mappings: code point to byte,
 * byte to capital, capital to code point. The tests share no state and can run in any order.
 */
#include "machine/video/glyphs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace machine {
namespace {

// A small UTF-8 reader of its own, to check the encoder by decoding.
char32_t DecodeOne(const std::string& s) {
  // Where char is signed, a lead byte such as E2h would read as -30 and pass for ASCII in the
  // comparison below.
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.size() == 1 && b(0) < 0x80) return b(0);
  // For é, C3h A9h: 3 shifted left by 6 is C0h, and with 29h that makes E9h.
  if (s.size() == 2 && (b(0) & 0xE0) == 0xC0) return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
  if (s.size() == 3 && (b(0) & 0xF0) == 0xE0) return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
  if (s.size() == 4 && (b(0) & 0xF8) == 0xF0) {
    return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
  }
  // Lies beyond the last code point, 10FFFFh, so a wrong length or lead byte fails the comparison.
  return 0xFFFFFFFF;
}

TEST(Glyphs, KnownGlyphs) {
  const std::pair<std::uint8_t, char32_t> cases[] = {
      {0x00, U' '},    {0x01, U'☺'}, {0x02, U'☻'}, {0x0D, U'♪'}, {0x0F, U'☼'}, {0x10, U'►'},
      {0x14, U'¶'},    {0x15, U'§'}, {0x1F, U'▼'}, {0x41, U'A'}, {0x7F, U'⌂'}, {0x80, U'Ç'},
      {0x82, U'é'},    {0x9C, U'£'}, {0x9E, U'₧'}, {0xA9, U'⌐'}, {0xB0, U'░'}, {0xB3, U'│'},
      {0xC9, U'╔'},    {0xCD, U'═'}, {0xDB, U'█'}, {0xDF, U'▀'}, {0xE1, U'ß'}, {0xE6, U'µ'},
      {0xF9, U'∙'},    {0xFA, U'·'}, {0xFE, U'■'}, {0xFF, U' '},
  };
  // int{byte} makes the failure message show a number; a uint8_t would print as a character.
  for (auto [byte, glyph] : cases) EXPECT_EQ(Cp437ToUnicode(byte), glyph) << std::hex << int{byte};
}

// Every byte but the two blanks has a glyph of its own, and its UTF-8 form
// decodes back to it.
TEST(Glyphs, DistinctGlyphsAndTheirUtf8) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    char32_t c = kCodePage437[static_cast<std::size_t>(b)];
    if (b != 0x00 && b != 0xFF) {
      // insert reports false in `second` when an earlier byte already had this glyph.
      EXPECT_TRUE(seen.insert(c).second) << std::hex << b;
    }
    const Utf8& u = kGlyphUtf8[static_cast<std::size_t>(b)];
    EXPECT_EQ(DecodeOne(std::string(u.bytes, u.length)), c) << std::hex << b;
    std::string appended;
    AppendUtf8(appended, c);
    EXPECT_EQ(appended, std::string(u.bytes, u.length));
  }
  // The code points on both sides of each change in UTF-8 length: 7FFh is the last of two bytes,
  // 800h the first of three.
  for (char32_t c : {char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFF},
                     char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string s;
    AppendUtf8(s, c);
    EXPECT_EQ(DecodeOne(s), c) << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(Glyphs, ReverseMap) {
  // 00h and FFh cannot make the round trip: 00h shows as a space, which maps back to 20h, and FFh
  // is reached from U+00A0 instead.
  for (int b = 0x01; b < 0xFF; ++b) {
    if (b == 0x20) continue;
    EXPECT_EQ(UnicodeToCp437(kCodePage437[static_cast<std::size_t>(b)]), b) << std::hex << b;
  }
  // Look-alikes share a byte, as β does with ß at E1h; a character the code page lacks gives -1,
  // not a substitute.
  const std::pair<char32_t, int> cases[] = {
      {U' ', 0x20},   {U'\0', 0x00}, {U'\x7f', 0x7F}, {0x00A0, 0xFF}, {U'β', 0xE1}, {U'μ', 0xE6},
      {U'Ω', 0xEA},   {U'Ω', 0xEA},  {U'€', -1},      {U'😀', -1},    {U'中', -1},  {0xFFFD, -1},
  };
  for (auto [c, byte] : cases) EXPECT_EQ(UnicodeToCp437(c), byte) << std::hex << static_cast<std::uint32_t>(c);
}

// DOS's upper case of the code page: a capital where the code page has one,
// else the plain letter; nothing else changes.
TEST(Glyphs, UpperCaseOfTheCodePage) {
  const std::pair<char32_t, char32_t> cases[] = {
      {U'a', U'A'}, {U'z', U'Z'}, {U'ü', U'Ü'}, {U'é', U'É'}, {U'ä', U'Ä'}, {U'ö', U'Ö'}, {U'å', U'Å'},
      {U'æ', U'Æ'}, {U'ç', U'Ç'}, {U'ñ', U'Ñ'}, {U'à', U'A'}, {U'â', U'A'}, {U'á', U'A'}, {U'ê', U'E'},
      {U'ë', U'E'}, {U'è', U'E'}, {U'ï', U'I'}, {U'î', U'I'}, {U'ì', U'I'}, {U'í', U'I'}, {U'ô', U'O'},
      {U'ò', U'O'}, {U'ó', U'O'}, {U'û', U'U'}, {U'ù', U'U'}, {U'ú', U'U'}, {U'ÿ', U'Y'}, {U'Ü', U'Ü'},
      {U'É', U'É'}, {U'Ç', U'Ç'}, {U'ß', U'ß'}, {U'ª', U'ª'}, {U'░', U'░'}, {U'A', U'A'}, {U'{', U'{'},
  };
  for (auto [small, capital] : cases) {
    // The cast needs a character that has a byte: -1 would turn into FFh.
    auto byte = static_cast<std::uint8_t>(UnicodeToCp437(small));
    EXPECT_EQ(Cp437ToUnicode(UpperCp437(byte)), capital) << std::hex << static_cast<std::uint32_t>(small);
  }
}

}  // namespace
}  // namespace machine
