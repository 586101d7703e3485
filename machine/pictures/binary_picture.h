// Pictures stored as screen cells rather than typed: BIN, XBin, ADF and
// iCE Draw (IDF). Each reader is a pure function of the file's bytes; what
// it gives is the cells row by row, the palette the picture programs into
// the VGA (16 colours of 6 bits a channel) and its font, when it has them.
// The rules each follows are in docs/formats.md. A file that does not hold
// what it says gives one line of error, never a read outside the bytes, and
// never more memory than kMaxPictureCells cells.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace machine {

// 4 Mi cells (8 MiB): 160 columns of 26214 rows, more than any pack holds.
// Compressed formats could otherwise ask for 65535 x 65535 from a few bytes.
inline constexpr std::size_t kMaxPictureCells = std::size_t{1} << 22;

struct PictureCell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const PictureCell&) const = default;
};

// A colour as the DAC holds it: 0-63 a channel.
struct Dac6 {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Dac6&) const = default;
};

struct PictureFont {
  int height = 16;  // rows a glyph, 1-32
  int glyphs = 256;  // 256, or 512 when attribute bit 3 picks the second half
  std::vector<std::uint8_t> rows;  // glyphs * height bytes, a byte a row, bit 7 the left pixel
};

struct BinaryPicture {
  int width = 0;
  int height = 0;
  std::vector<PictureCell> cells;  // width * height, row by row
  std::optional<std::array<Dac6, 16>> palette;
  std::optional<PictureFont> font;
  // Attribute bit 7 is a bright background, not blink (XBin's flag).
  bool bright_background = false;
};

struct BinaryPictureRead {
  std::optional<BinaryPicture> picture;
  std::string error;  // one line, when there is no picture
};

enum class BinaryFormat { kBin, kXBin, kAdf, kIdf };

BinaryPictureRead ReadBin(std::span<const std::uint8_t> file);
BinaryPictureRead ReadXBin(std::span<const std::uint8_t> file);
BinaryPictureRead ReadAdf(std::span<const std::uint8_t> file);
BinaryPictureRead ReadIdf(std::span<const std::uint8_t> file);
BinaryPictureRead ReadBinaryPicture(BinaryFormat format, std::span<const std::uint8_t> file);

// The format a file name's extension names (.BIN, .XB, .ADF, .IDF in any
// case); nothing for any other.
std::optional<BinaryFormat> BinaryFormatOfName(const std::string& name);

}  // namespace machine
