// The one way a screen cell becomes pixels, for every picture format: the
// font's glyph (8 pixels wide, or 9 as on the VGA) in the VGA's 16 colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/session/screen.h"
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
  // The picture's height in percent of the rows drawn: 120 or 135 show the
  // old monitors' stretched pixels, each pixel row the nearest drawn one.
  int height_percent = 100;
  // The cells of each row: the text mode's width (1 to kMaxColumns).
  int columns = kColumns;
};

// The line-drawing glyphs C0h-DFh carry their eighth column into a ninth.
constexpr bool LineDrawing(std::uint8_t byte) { return byte >= 0xC0 && byte <= 0xDF; }

// The pixel rows of a picture of `drawn` rows drawn, and which drawn row
// pixel row `y` of it shows.
inline std::size_t StretchedHeight(std::size_t drawn, const PictureOptions& options) {
  return (drawn * static_cast<std::size_t>(options.height_percent) + 50) / 100;
}
inline std::size_t DrawnRowOf(std::size_t y, std::size_t drawn, std::size_t height) {
  return (2 * y + 1) * drawn / (2 * height);
}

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
