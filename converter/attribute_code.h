// The colour codes of the KW message system and the text of one screen cell.
// A colour code is a run of three-character elements, a backslash and two
// lower-case letters: the background colour and "\iv" when the background is
// not black, "\bi" for the blink bit, then the foreground colour.
#pragma once

#include <cstdint>

#include "platform/text.h"

// The colour code of an attribute byte: 3, 6, 9 or 12 characters.
Text AttributeCode(std::uint8_t attribute);

// The text one cell adds to the converted stream, 0 to 17 characters:
// "\no" and the colour code when the attribute differs from the previous
// one, then the character (a backslash doubled, byte 0 left out).
Text CellText(std::uint8_t character, std::uint8_t attribute, std::uint8_t previous_attribute);
