// Rows of screen cells drawn as a PNG picture: each cell the font's glyph
// (8 pixels wide, or 9 as on the VGA) in the exact VGA colours, stored as a
// 16-colour palette image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/video/psf_font.h"

namespace machine {

// A text chunk the picture carries, written as iTXt, uncompressed: a keyword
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
  // Written before the pixels; they change none.
  std::vector<PictureText> texts;
};

// Writes `rows` (each kColumns cells, character then attribute) to `path`.
// False, with the reason in `error`, when the file cannot be written.
bool WritePicture(const std::string& path, const std::vector<const std::uint8_t*>& rows, const Font& font,
                  const PictureOptions& options, std::string& error);

}  // namespace machine
