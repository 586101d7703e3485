// libFuzzer target: any bytes as a console font are refused or give a font
// whose every code page 437 glyph has its rows, never a read outside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/video/psf_font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  machine::Font font;
  std::string error;
  if (!machine::ParseFont(bytes, font, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (font.width < 1 || font.width > 8 || font.height < 1 ||
      font.rows.size() != 256 * static_cast<std::size_t>(font.height)) {
    std::abort();
  }
  // Every glyph's last row is read: the sanitizer sees any row out of place.
  volatile std::uint8_t last = 0;
  for (int b = 0; b < 256; ++b) last = font.Glyph(static_cast<std::uint8_t>(b))[font.height - 1];
  (void)last;
  return 0;
}
