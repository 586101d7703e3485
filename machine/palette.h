// The colours of the colour text adapter: the 16 VGA colours by their RGB
// values, and the 16 ANSI colours a terminal without 24-bit colour offers in
// their place. DOS numbers colours blue = 1, green = 2, red = 4; ANSI numbers
// them red = 1, green = 2, blue = 4, so the two orders differ in bits 0 and 2.
#pragma once

#include <array>
#include <cstdint>
#include <string>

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
  char text[16];
};
const SgrParameter& ForegroundParameter(int dos_colour, bool truecolor);
const SgrParameter& BackgroundParameter(int dos_colour, bool truecolor);

// A complete SGR sequence for an attribute byte, assuming nothing about the
// pen before it: "ESC[0;...m". Bit 7 blinks, or with bright_background is
// the bright half of the background.
std::string SgrFor(std::uint8_t attribute, bool truecolor, bool bright_background);

}  // namespace machine
