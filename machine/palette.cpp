/*
 * Formats the SGR parameters of the 16 DOS colours at compile time, in both indexed and 24-bit
 * form, and hands out references into that constant table. SgrFor splits an attribute byte into
 * its two colours, looks both up and joins them into one escape sequence, so no number is
 * formatted at run time.
 */
#include "machine/palette.h"

namespace machine {
namespace {

// Digits come out lowest first and are copied back in reverse. The do loop makes 0 print as "0";
// values must be 0 to 999 to fit digits.
constexpr void AppendDecimal(SgrParameter& p, int value) {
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

// The longest result, "38;2;255;255;255", fills all 16 bytes of text, leaving no room for a
// terminator: readers must go by length.
constexpr SgrParameter Truecolor(const char* lead, Rgb c) {
  SgrParameter p{};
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

std::string SgrFor(std::uint8_t attribute, bool truecolor, bool bright_background) {
  const SgrParameter& fg = ForegroundParameter(attribute & 0x0F, truecolor);
  // The shift binds before the mask: without bright backgrounds 9Eh gives 9 & 7 = 1, and its bit 7
  // becomes the ";5" below.
  const SgrParameter& bg = BackgroundParameter(bright_background ? attribute >> 4 : attribute >> 4 & 0x07, truecolor);
  std::string s = "\x1b[0;";
  s.append(fg.text, fg.length);
  s += ';';
  s.append(bg.text, bg.length);
  if (!bright_background && (attribute & 0x80) != 0) s += ";5";
  s += 'm';
  return s;
}

}  // namespace machine
