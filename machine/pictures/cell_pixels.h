// The one way a screen cell becomes pixels, for every picture format: the
// font's glyph (8 pixels wide, or 9 as on the VGA) in the VGA's 16 colours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/video/psf_font.h"

namespace machine {

// A text chunk a picture carries, written as iTXt, uncompressed: a keyword
// of 1 to 79 Latin-1 characters ("Title", "Author") and UTF-8 text.
struct PictureText {
  std::string keyword;
  std::string text;
};

struct PictureOptions {
  // 8, or 9 as the VGA's text mode draws: a ninth column of background,
  // except for the line-drawing glyphs C0h-DFh, whose eighth column goes on.
  int cell_width = 8;
  // Attribute bit 7 as the bright half of the background; else it is left
  // out (a still frame of blinking text, which shows in its colours).
  bool bright_background = false;
  // Text the written file carries (PNG iTXt); it changes no pixel.
  std::vector<PictureText> texts;
};

// The line-drawing glyphs C0h-DFh carry their eighth column into a ninth.
constexpr bool LineDrawing(std::uint8_t byte) { return byte >= 0xC0 && byte <= 0xDF; }

// Fonts are at most 8 pixels wide, so a cell at most 9.
inline constexpr int kMaxCellWidth = 9;

// False, with the reason in `error`, when the cells cannot be drawn in this
// font: they are as wide as the font, or one pixel wider.
bool CellWidthFits(const Font& font, const PictureOptions& options, std::string& error);

// The colours (0-15, one byte a pixel) of the options.cell_width pixels of
// pixel row `y` of a cell.
void DrawCellRow(std::uint8_t character, std::uint8_t attribute, int y, const Font& font, const PictureOptions& options,
                 std::uint8_t* colours);

}  // namespace machine
