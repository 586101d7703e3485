/*
 * Turns one pixel row of a text cell into colour numbers, from the glyph's bits and the
 * attribute's pen. DrawCellRow checks neither the cell width nor y, so CellWidthFits has to pass
 * first.
 */
#include "machine/pictures/cell_pixels.h"

#include "machine/video/palette.h"

namespace machine {

bool CellWidthFits(const Font& font, const PictureOptions& options, std::string& error) {
  if (options.cell_width < font.width || options.cell_width > font.width + 1) {
    error = "cells are as wide as the font, or one pixel wider";
    return false;
  }
  return true;
}

void DrawCellRow(std::uint8_t character, std::uint8_t attribute, int y, const Font& font, const PictureOptions& options,
                 std::uint8_t* colours) {
  const AttributePen pen = PenOf(attribute, options.bright_background);
  const auto foreground = static_cast<std::uint8_t>(pen.foreground);
  const auto background = static_cast<std::uint8_t>(pen.background);
  const std::uint8_t bits = font.Glyph(character)[y];
  int x = 0;
  // Bit 7 is the leftmost pixel: C0h sets the first two.
  for (; x < font.width; ++x) colours[x] = bits & (0x80 >> x) ? foreground : background;
  // In a 9-pixel cell, a C4h row of FFh runs on into the ninth pixel; a letter's row gets
  // background there.
  const bool carried = LineDrawing(character) && (bits & (0x80 >> (font.width - 1))) != 0;
  for (; x < options.cell_width; ++x) colours[x] = carried ? foreground : background;
}

}  // namespace machine
