// Rows of screen cells drawn as a PNG picture: each cell the font's glyph
// (8 pixels wide, or 9 as on the VGA) in the exact VGA colours, stored as a
// 16-colour palette image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/pictures/cell_pixels.h"
#include "machine/video/psf_font.h"

namespace machine {

// Writes `rows` (each options.columns cells, character then attribute) to `path`.
// False, with the reason in `error`, when the file cannot be written.
bool WritePicture(const std::string& path, const std::vector<const std::uint8_t*>& rows, const Font& font,
                  const PictureOptions& options, std::string& error);

}  // namespace machine
