// The one UTF-8 rule: named cases, then every scalar value encoded and
// decoded back, then every lead byte with every second byte and the
// boundary bytes after, held against the encodings of all scalar values.
#include "machine/text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace machine {
namespace {

std::string Bytes(const Utf8& u) { return std::string(u.bytes, u.length); }

TEST(Utf8, NamedCases) {
  const struct {
    const char* name;
    std::string bytes;
    Utf8Status status;
    int length;
    char32_t code;
  } kCases[] = {
      {"ASCII", "A", Utf8Status::kValid, 1, U'A'},
      {"NUL", std::string(1, '\0'), Utf8Status::kValid, 1, 0},
      {"two bytes", "\xC3\xA9", Utf8Status::kValid, 2, U'é'},
      {"three bytes", "\xE2\x82\xAC", Utf8Status::kValid, 3, U'€'},
      {"four bytes", "\xF0\x9D\x84\x9E", Utf8Status::kValid, 4, U'\U0001D11E'},
      {"the last before the surrogates", "\xED\x9F\xBF", Utf8Status::kValid, 3, 0xD7FF},
      {"the first after them", "\xEE\x80\x80", Utf8Status::kValid, 3, 0xE000},
      {"the last code point", "\xF4\x8F\xBF\xBF", Utf8Status::kValid, 4, 0x10FFFF},
      {"only the first character", "AB", Utf8Status::kValid, 1, U'A'},
      {"overlong NUL", "\xC0\x80", Utf8Status::kInvalid, 1, 0},
      {"overlong of two bytes", "\xC1\xBF", Utf8Status::kInvalid, 1, 0},
      {"overlong of three bytes", "\xE0\x9F\xBF", Utf8Status::kInvalid, 1, 0},
      {"overlong of four bytes", "\xF0\x8F\xBF\xBF", Utf8Status::kInvalid, 1, 0},
      {"a surrogate", "\xED\xA0\x80", Utf8Status::kInvalid, 1, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", Utf8Status::kInvalid, 1, 0},
      {"a lead UTF-8 never uses", "\xF5\x80\x80\x80", Utf8Status::kInvalid, 1, 0},
      {"FFh", "\xFF", Utf8Status::kInvalid, 1, 0},
      {"a lone continuation byte", "\x80", Utf8Status::kInvalid, 1, 0},
      {"broken at the second byte", "\xC3" "A", Utf8Status::kInvalid, 1, 0},
      {"broken at the third byte", "\xE2\x82" "A", Utf8Status::kInvalid, 2, 0},
      {"broken at the fourth byte", "\xF0\x9D\x84\xC0", Utf8Status::kInvalid, 3, 0},
      {"unfinished after one", "\xC3", Utf8Status::kUnfinished, 1, 0},
      {"unfinished after two", "\xE2\x82", Utf8Status::kUnfinished, 2, 0},
      {"unfinished after three", "\xF0\x9D\x84", Utf8Status::kUnfinished, 3, 0},
  };
  for (const auto& c : kCases) {
    const Utf8Decoded d = DecodeUtf8(c.bytes);
    EXPECT_EQ(d.status, c.status) << c.name;
    EXPECT_EQ(d.length, c.length) << c.name;
    EXPECT_EQ(std::uint32_t{d.code}, std::uint32_t{c.code}) << c.name;
  }
}

bool IsScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// The n bytes are the encoding of a scalar value: the value their bits
// spell, encoded again, gives them back.
bool IsEncoding(const std::uint8_t* bytes, std::size_t n) {
  char32_t c = n == 1 ? bytes[0] : bytes[0] & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) c = c << 6 | (bytes[i] & 0x3F);
  return IsScalar(c) && Bytes(EncodeUtf8(c)) == std::string(reinterpret_cast<const char*>(bytes), n);
}

// Every scalar value's encoding decodes to it, and each of its starts is
// unfinished.
TEST(Utf8, EveryScalarValueEncodesAndDecodesBack) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!IsScalar(c)) continue;
    const std::string bytes = Bytes(EncodeUtf8(c));
    const Utf8Decoded d = DecodeUtf8(bytes);
    ASSERT_EQ(d.status, Utf8Status::kValid) << std::hex << std::uint32_t{c};
    ASSERT_EQ(d.length, bytes.size()) << std::hex << std::uint32_t{c};
    ASSERT_EQ(std::uint32_t{d.code}, std::uint32_t{c}) << std::hex << std::uint32_t{c};
    for (std::size_t n = 1; n < bytes.size(); ++n) {
      const Utf8Decoded start = DecodeUtf8(bytes.substr(0, n));
      ASSERT_EQ(start.status, Utf8Status::kUnfinished) << std::hex << std::uint32_t{c} << " " << n;
      ASSERT_EQ(start.length, n) << std::hex << std::uint32_t{c} << " " << n;
    }
  }
}

// Every lead byte, every second byte, and the boundary bytes after them:
// a character is read exactly when its bytes are a scalar value's
// encoding, and a broken sequence ends at the first byte that no
// encoding has in its place.
TEST(Utf8, EveryLeadAndSecondByteAgreeWithTheEncodingsOfAllScalarValues) {
  // Starts of encodings of one, two and three bytes (the fourth byte of a
  // start would make a whole character).
  std::vector<bool> start1(1u << 8), start2(1u << 16), start3(1u << 24);
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!IsScalar(c)) continue;
    const Utf8 u = EncodeUtf8(c);
    const auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(u.bytes[i])); };
    if (u.length > 1) start1[b(0)] = true;
    if (u.length > 2) start2[b(0) << 8 | b(1)] = true;
    if (u.length > 3) start3[b(0) << 16 | b(1) << 8 | b(2)] = true;
  }
  const std::uint8_t kAfter[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xF4, 0xFF};
  for (std::uint32_t lead = 0; lead < 256; ++lead) {
    for (std::uint32_t second = 0; second < 256; ++second) {
      for (std::uint8_t third : kAfter) {
        for (std::uint8_t fourth : kAfter) {
          const std::uint8_t bytes[] = {static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(second), third, fourth};
          const Utf8Decoded d = DecodeUtf8(bytes, 4);
          // How many bytes are the start of some encoding (none: the lead breaks it).
          std::size_t started = 0;
          if (start1[lead]) started = 1;
          if (started == 1 && start2[lead << 8 | second]) started = 2;
          if (started == 2 && start3[lead << 16 | second << 8 | third]) started = 3;
          // Only a failure spells out where.
          const auto at = [&] { return testing::Message() << std::hex << lead << " " << second << " " << int{third} << " " << int{fourth}; };
          ASSERT_NE(d.status, Utf8Status::kUnfinished) << at();
          if (d.status == Utf8Status::kValid) {
            ASSERT_TRUE(IsScalar(d.code)) << at();
            ASSERT_EQ(Bytes(EncodeUtf8(d.code)), std::string(reinterpret_cast<const char*>(bytes), d.length)) << at();
            ASSERT_EQ(d.length, started + 1) << at();
          } else {
            ASSERT_EQ(d.length, started == 0 ? 1 : started) << at();
            ASSERT_FALSE(IsEncoding(bytes, started + 1)) << at() << ": a character read as broken";
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace machine
