// Attribute byte: bits 0-3 foreground, bits 4-6 background, bit 7 blink.
// The 256 codes are built once, at compile time, from the colour elements.
#include "converter/attribute_code.h"

#include <array>
#include <cstddef>

namespace {

// The elements of the 16 colours of the PC text palette, by colour value.
constexpr std::array<const char*, 16> kColourElements = {
    //  0 black  1 blue   2 green  3 cyan   4 red    5 magenta 6 brown 7 light grey
    "\\bk", "\\bl", "\\gr", "\\cy", "\\rd", "\\mg", "\\br", "\\gy",
    //  8 dark grey 9 light blue 10 light green 11 light cyan 12 light red 13 light magenta 14 yellow 15 white
    "\\dg", "\\lb", "\\lg", "\\lc", "\\lr", "\\lm", "\\ye", "\\wh",
};
constexpr const char* kInverse = "\\iv";  // follows the background element
constexpr const char* kBlink = "\\bi";

constexpr std::size_t kElementLength = 3;
constexpr std::size_t kLongestCode = 4 * kElementLength;

struct ColourCode {
  char bytes[kLongestCode] = {};
  std::size_t length = 0;
};

constexpr void Append(ColourCode& code, const char* element) {
  for (std::size_t i = 0; i < kElementLength; ++i) code.bytes[code.length++] = element[i];
}

constexpr ColourCode BuildCode(unsigned attribute) {
  // Black on black has no code of its own in the KW system: it is written as
  // black on blue.
  if (attribute == 0x00) attribute = 0x10;
  unsigned foreground = attribute & 0x0F;
  unsigned background = (attribute >> 4) & 0x07;
  bool blink = (attribute & 0x80) != 0;
  ColourCode code;
  if (background != 0) {
    Append(code, kColourElements[background]);
    Append(code, kInverse);
  }
  if (blink) Append(code, kBlink);
  Append(code, kColourElements[foreground]);
  return code;
}

constexpr std::array<ColourCode, 256> BuildTable() {
  std::array<ColourCode, 256> table{};
  for (unsigned a = 0; a < table.size(); ++a) table[a] = BuildCode(a);
  return table;
}

constexpr std::array<ColourCode, 256> kCodes = BuildTable();

}  // namespace

Text AttributeCode(std::uint8_t attribute) {
  const ColourCode& code = kCodes[attribute];
  return Text(code.bytes, code.length);
}

Text CellText(std::uint8_t character, std::uint8_t attribute, std::uint8_t previous_attribute) {
  Text text;
  if (attribute != previous_attribute) {
    text = "\\no";
    text += AttributeCode(attribute);
  }
  // A backslash starts a code in the KW system, so a backslash character is
  // doubled; byte 0 adds nothing.
  if (character == '\\') {
    text += '\\';
    text += '\\';
  } else if (character != 0) {
    text += character;
  }
  return text;
}
