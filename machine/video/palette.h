// The colours of the colour text adapter: the 16 VGA colours by their RGB
// values, and the 16 ANSI colours a terminal without 24-bit colour offers in
// their place. DOS numbers colours blue = 1, green = 2, red = 4; ANSI numbers
// them red = 1, green = 2, blue = 4, so the two orders differ in bits 0 and 2.
#pragma once

#include <array>
#include <cstdint>

namespace machine {

struct Rgb {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};

//                                           red   green blue      DOS colour
inline constexpr std::array<Rgb, 16> kVgaPalette = {{
    {0x00, 0x00, 0x00},  //  0 black
    {0x00, 0x00, 0xAA},  //  1 blue
    {0x00, 0xAA, 0x00},  //  2 green
    {0x00, 0xAA, 0xAA},  //  3 cyan
    {0xAA, 0x00, 0x00},  //  4 red
    {0xAA, 0x00, 0xAA},  //  5 magenta
    {0xAA, 0x55, 0x00},  //  6 brown (the adapter halves its green)
    {0xAA, 0xAA, 0xAA},  //  7 light grey
    {0x55, 0x55, 0x55},  //  8 dark grey
    {0x55, 0x55, 0xFF},  //  9 light blue
    {0x55, 0xFF, 0x55},  // 10 light green
    {0x55, 0xFF, 0xFF},  // 11 light cyan
    {0xFF, 0x55, 0x55},  // 12 light red
    {0xFF, 0x55, 0xFF},  // 13 light magenta
    {0xFF, 0xFF, 0x55},  // 14 yellow
    {0xFF, 0xFF, 0xFF},  // 15 white
}};

// ANSI colour index (0-7 normal, 8-15 bright) of each DOS colour.
//                                                    0  1  2  3  4  5  6  7  8   9  10  11  12  13  14  15
inline constexpr std::array<std::uint8_t, 16> kAnsiFromDos = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

constexpr std::uint8_t AnsiColour(int dos_colour) { return kAnsiFromDos[static_cast<std::size_t>(dos_colour & 0x0F)]; }

// The SGR parameters that select a DOS colour as foreground or background:
// "38;2;R;G;B" and "48;2;R;G;B" in 24-bit colour, else "30"-"37" or "90"-"97"
// and "40"-"47" or "100"-"107" (the bright backgrounds).
struct SgrParameter {
  std::uint8_t length;
  std::uint8_t count;  // the parameters it is: 5 for "38;2;R;G;B"
  char text[16];
};
const SgrParameter& ForegroundParameter(int dos_colour, bool truecolor);
const SgrParameter& BackgroundParameter(int dos_colour, bool truecolor);
inline constexpr SgrParameter kSgrReset{1, 1, {'0'}};
inline constexpr SgrParameter kSgrBlink{1, 1, {'5'}};
inline constexpr SgrParameter kSgrBlinkOff{2, 1, {'2', '5'}};
// Normal intensity. On the Linux console 90-97 also set the intensity (bold,
// shown bright) and 30-37 leave it, so a bright foreground that gives way to
// a normal one must clear it.
inline constexpr SgrParameter kSgrNormalIntensity{2, 1, {'2', '2'}};

// True for the foregrounds that are sent as 90-97 in 16 colours.
constexpr bool IsBrightForeground(int dos_colour) { return (dos_colour & 0x08) != 0; }

// Some terminals (mlterm) ignore an SGR sequence of more than this many
// parameters whole, so no sequence the suite writes has more.
inline constexpr int kMostSgrParameters = 10;

// The SGR sequences for one change of colours: the parameters in the order
// added, in as few sequences as hold them at kMostSgrParameters each.
class SgrSequence {
 public:
  void Add(const SgrParameter& p);
  // "ESC[...m", and another after it where the parameters did not fit in
  // one; empty when nothing was added.
  const char* data() const { return data_; }
  std::size_t length() const { return length_; }
  bool empty() const { return length_ == 0; }

  // The longest: reset, intensity, both colours in 24 bits and blink, in
  // two sequences.
  static constexpr std::size_t kCapacity = 2 * 3 + 1 + 2 + 2 * sizeof(SgrParameter::text) + 1 + 4;

 private:
  char data_[kCapacity];
  std::size_t length_ = 0;
  int in_last_ = 0;  // parameters in the last sequence
};

// What an attribute byte shows: its foreground, its background and whether
// it blinks. Bit 7 blinks, or with bright_background is the bright half of
// the background.
struct AttributePen {
  int foreground;
  int background;
  bool blink;
};

constexpr AttributePen PenOf(std::uint8_t attribute, bool bright_background) {
  if (bright_background) return {attribute & 0x0F, attribute >> 4, false};
  return {attribute & 0x0F, attribute >> 4 & 0x07, (attribute & 0x80) != 0};
}

}  // namespace machine
