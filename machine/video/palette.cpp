/*
 * Prepares the text of colour changes for the terminal. A table built at compile time holds the
 * parameter of each DOS colour in both colour forms, so a lookup only indexes it and returns a
 * reference that stays valid for the whole program. SgrSequence::Add strings such parameters
 * together and leaves a finished sequence after each call.
 */
#include "machine/video/palette.h"

#include <cstdlib>
#include <cstring>

namespace machine {
namespace {

constexpr void AppendDecimal(SgrParameter& p, int value) {
  // Three digits hold the largest values passed here, 255 for a channel and 107 for a bright
  // background.
  char digits[3]{};
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) p.text[p.length++] = digits[--n];
}

constexpr void AppendText(SgrParameter& p, const char* s) {
  while (*s != '\0') p.text[p.length++] = *s++;
}

constexpr SgrParameter Truecolor(const char* lead, Rgb c) {
  SgrParameter p{};
  // White fills text exactly: "38;2;255;255;255" is 16 characters, with no room for a terminator,
  // so readers must go by length.
  p.count = 5;
  AppendText(p, lead);
  AppendDecimal(p, c.red);
  p.text[p.length++] = ';';
  AppendDecimal(p, c.green);
  p.text[p.length++] = ';';
  AppendDecimal(p, c.blue);
  return p;
}

constexpr SgrParameter Indexed(int normal_base, int bright_base, int dos_colour) {
  SgrParameter p{};
  p.count = 1;
  int ansi = AnsiColour(dos_colour);
  // DOS 12 is ANSI 9, so as a foreground it gives 90 + 9 - 8 = 91.
  AppendDecimal(p, ansi < 8 ? normal_base + ansi : bright_base + ansi - 8);
  return p;
}

struct Parameters {
  SgrParameter foreground[2][16];  // [truecolor][DOS colour]
  SgrParameter background[2][16];
};

constexpr Parameters kParameters = [] {
  Parameters t{};
  for (int c = 0; c < 16; ++c) {
    t.foreground[0][c] = Indexed(30, 90, c);
    t.background[0][c] = Indexed(40, 100, c);
    t.foreground[1][c] = Truecolor("38;2;", kVgaPalette[static_cast<std::size_t>(c)]);
    t.background[1][c] = Truecolor("48;2;", kVgaPalette[static_cast<std::size_t>(c)]);
  }
  return t;
}();

}  // namespace

const SgrParameter& ForegroundParameter(int dos_colour, bool truecolor) {
  return kParameters.foreground[truecolor ? 1 : 0][dos_colour & 0x0F];
}

const SgrParameter& BackgroundParameter(int dos_colour, bool truecolor) {
  return kParameters.background[truecolor ? 1 : 0][dos_colour & 0x0F];
}

void SgrSequence::Add(const SgrParameter& p) {
  const bool first = length_ == 0;
  // After a reset and a 24-bit foreground in_last_ is 6; a 24-bit background would make 11, so it
  // opens a second sequence.
  const bool another = !first && in_last_ + p.count > kMostSgrParameters;
  // "ESC[" or ";" before it (the ";" in place of the last "m"), "m" after.
  const std::size_t need = (first || another ? 2 : 0) + p.length + 1;
  if (length_ + need > kCapacity) std::abort();  // more than a change of colours ever takes
  if (first || another) {
    std::memcpy(data_ + length_, "\x1b[", 2);
    length_ += 2;
    in_last_ = 0;
  } else {
    // Reopens the finished sequence by overwriting its closing "m".
    data_[length_ - 1] = ';';
  }
  std::memcpy(data_ + length_, p.text, p.length);
  length_ += p.length;
  data_[length_++] = 'm';
  in_last_ += p.count;
}

}  // namespace machine
