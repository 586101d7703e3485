// libFuzzer target: any bytes read as each of the four cell formats give a
// picture whose cells fill its width and height within the bound, whose
// palette is 6 bits a channel and whose font holds its glyphs, or one line
// of error; never a read outside the bytes (the sanitizer sees one).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "machine/pictures/binary_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using machine::BinaryFormat;
  const std::span<const std::uint8_t> bytes(data, size);
  for (BinaryFormat f : {BinaryFormat::kBin, BinaryFormat::kXBin, BinaryFormat::kAdf, BinaryFormat::kIdf}) {
    const machine::BinaryPictureRead r = machine::ReadBinaryPicture(f, bytes);
    if (!r.picture) {
      if (r.error.empty() || r.error.find('\n') != std::string::npos) std::abort();
      continue;
    }
    const machine::BinaryPicture& p = *r.picture;
    if (p.width < 1 || p.height < 1) std::abort();
    if (p.cells.size() != static_cast<std::size_t>(p.width) * p.height || p.cells.size() > machine::kMaxPictureCells) std::abort();
    if (p.palette) {
      for (const machine::Dac6& c : *p.palette) {
        if (c.red > 63 || c.green > 63 || c.blue > 63) std::abort();
      }
    }
    if (p.font) {
      if (p.font->height < 1 || p.font->height > 32 || (p.font->glyphs != 256 && p.font->glyphs != 512)) std::abort();
      if (p.font->rows.size() != static_cast<std::size_t>(p.font->height) * p.font->glyphs) std::abort();
    }
  }
  return 0;
}
