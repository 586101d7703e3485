// A console font in the PC Screen Font format (PSF1 or PSF2, gzip-compressed
// or not), as Debian's console-data package ships them, its glyphs put in
// code page 437 order (or another code page's, when asked): through the
// font's Unicode table where it has one, else by position.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/video/glyphs.h"

namespace machine {

// The VGA-shaped 8x16 font with all 256 code page 437 glyphs.
inline constexpr const char* kDefaultFontPath = "/usr/share/consolefonts/default8x16.psf.gz";

struct Font {
  int width = 0;   // pixels, 1 to 8
  int height = 0;  // pixels
  // For each byte of its code page, `height` rows of the glyph, one byte a
  // row, the leftmost pixel in bit 7.
  std::vector<std::uint8_t> rows;
  const std::uint8_t* Glyph(std::uint8_t byte) const { return rows.data() + static_cast<std::size_t>(byte) * height; }
};

// Reads the font at `path`. False, with the reason in `error`, when the file
// cannot be read or is no PSF font this can draw (wider than 8 pixels).
bool LoadFont(const std::string& path, Font& font, std::string& error,
              const std::array<char32_t, 256>& code_page = kCodePage437);
// The same for the bytes of a font file already read (after gunzip); the
// reason in `error` then does not name a file.
bool ParseFont(const std::vector<std::uint8_t>& bytes, Font& font, std::string& error,
               const std::array<char32_t, 256>& code_page = kCodePage437);

// Where the font is: `option` when given, else the ZAN_FONT `setting`, else kDefaultFontPath.
std::string FontPath(const std::string& option, const std::optional<std::string>& setting);

}  // namespace machine
