#include "machine/pictures/binary_picture.h"

#include <algorithm>
#include <cctype>

#include "machine/pictures/sauce.h"

namespace machine {
namespace {

using Bytes = std::span<const std::uint8_t>;

BinaryPictureRead Fail(std::string why) { return {std::nullopt, std::move(why)}; }

unsigned Word(Bytes b, std::size_t at) { return b[at] | static_cast<unsigned>(b[at + 1]) << 8; }

// The bytes before the artist's record, when the file ends in one.
Bytes BeforeRecord(Bytes file) {
  const std::optional<Sauce> s = ParseSauce(file, file.size());
  if (!s) return file;
  return file.first(static_cast<std::size_t>(s->picture_size));
}

std::array<Dac6, 16> Palette16(Bytes b) {
  std::array<Dac6, 16> p{};
  for (std::size_t i = 0; i < 16; ++i) {
    // Six bits a channel: a writer's stray high bits are not a colour.
    p[i] = {static_cast<std::uint8_t>(b[3 * i] & 0x3F), static_cast<std::uint8_t>(b[3 * i + 1] & 0x3F),
            static_cast<std::uint8_t>(b[3 * i + 2] & 0x3F)};
  }
  return p;
}

PictureFont Font(Bytes b, int height, int glyphs) {
  return {height, glyphs, std::vector<std::uint8_t>(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(height) * glyphs)};
}

// The rows `count` cells fill at `width`, the last one perhaps in part;
// `count` is at most kMaxPictureCells, so this cannot overflow.
std::size_t RowsOf(std::size_t count, int width) { return (count + static_cast<std::size_t>(width) - 1) / width; }

// Raw character and attribute pairs at `width`: the last row filled out
// with blanks, an odd byte at the end left.
BinaryPictureRead Pairs(Bytes data, int width) {
  const std::size_t count = data.size() / 2;
  if (count == 0) return Fail("no cells");
  BinaryPicture p;
  p.width = width;
  p.height = static_cast<int>(RowsOf(count, width));
  if (static_cast<std::size_t>(p.width) * p.height > kMaxPictureCells) return Fail("more cells than a picture may hold");
  p.cells.resize(static_cast<std::size_t>(p.width) * p.height);
  for (std::size_t i = 0; i < count; ++i) p.cells[i] = {data[2 * i], data[2 * i + 1]};
  return {std::move(p), {}};
}

}  // namespace

BinaryPictureRead ReadBin(Bytes file) {
  int width = 160;
  if (const std::optional<Sauce> s = ParseSauce(file, file.size())) {
    // Writers and readers of binary text (data type 5) take its width from
    // TInfo1; the record's own rule, half the width in the file type, is
    // the fallback when TInfo1 is 0. A character record gives it as TInfo1.
    if (s->data_type == 5) {
      if (s->tinfo[0] != 0) width = s->tinfo[0];
      else if (s->file_type != 0) width = 2 * s->file_type;
    } else if (s->HasCharacterSize() && s->width() > 0) {
      width = s->width();
    }
  }
  return Pairs(BeforeRecord(file), width);
}

BinaryPictureRead ReadXBin(Bytes file) {
  constexpr std::size_t kHeader = 11;
  if (file.size() < kHeader || !std::equal(file.begin(), file.begin() + 5, "XBIN\x1A")) {
    return Fail("not an XBin: no \"XBIN\" header");
  }
  const int width = static_cast<int>(Word(file, 5));
  const int height = static_cast<int>(Word(file, 7));
  const int font_height = file[9];
  const std::uint8_t flags = file[10];
  const bool has_palette = flags & 0x01;
  const bool has_font = flags & 0x02;
  const bool compressed = flags & 0x04;
  const int glyphs = flags & 0x10 ? 512 : 256;
  if (width == 0 || height == 0) return Fail("an XBin of no cells");
  const std::size_t cells = static_cast<std::size_t>(width) * height;
  if (cells > kMaxPictureCells) return Fail("more cells than a picture may hold");

  BinaryPicture p;
  p.width = width;
  p.height = height;
  p.bright_background = flags & 0x08;
  std::size_t at = kHeader;
  if (has_palette) {
    if (file.size() - at < 48) return Fail("the palette reaches past the end of the file");
    p.palette = Palette16(file.subspan(at, 48));
    at += 48;
  }
  if (has_font) {
    if (font_height < 1 || font_height > 32) return Fail("a font height of " + std::to_string(font_height) + " (1-32 are glyphs)");
    const std::size_t size = static_cast<std::size_t>(font_height) * glyphs;
    if (file.size() - at < size) return Fail("the font reaches past the end of the file");
    p.font = Font(file.subspan(at), font_height, glyphs);
    at += size;
  }
  const Bytes data = file.subspan(at);
  if (!compressed) {
    if (data.size() / 2 < cells) return Fail("the cells reach past the end of the file");
    p.cells.resize(cells);
    for (std::size_t i = 0; i < cells; ++i) p.cells[i] = {data[2 * i], data[2 * i + 1]};
    return {std::move(p), {}};
  }
  // Runs of 1-64 cells: a byte of kind (2 bits) and count - 1 (6 bits),
  // then the pairs, or the character or attribute or both they share.
  // Runs go on across the end of a row.
  p.cells.reserve(std::min(cells, data.size() * 64));
  std::size_t i = 0;
  while (p.cells.size() < cells) {
    if (i >= data.size()) return Fail("the compressed cells end before the picture");
    const int kind = data[i] >> 6;
    const std::size_t count = std::min<std::size_t>((data[i] & 0x3F) + 1, cells - p.cells.size());
    ++i;
    const std::size_t shared = kind == 0 ? 0 : kind == 3 ? 2 : 1;
    const std::size_t own = kind == 0 ? 2 : kind == 3 ? 0 : 1;
    if (data.size() - i < shared + own * count) return Fail("the compressed cells end before the picture");
    const Bytes run = data.subspan(i);
    for (std::size_t k = 0; k < count; ++k) {
      switch (kind) {
        case 0: p.cells.push_back({run[2 * k], run[2 * k + 1]}); break;
        case 1: p.cells.push_back({run[0], run[1 + k]}); break;
        case 2: p.cells.push_back({run[1 + k], run[0]}); break;
        default: p.cells.push_back({run[0], run[1]}); break;
      }
    }
    i += shared + own * count;
  }
  return {std::move(p), {}};
}

BinaryPictureRead ReadAdf(Bytes file) {
  constexpr std::size_t kPalette = 192;
  constexpr std::size_t kFont = 4096;
  const Bytes body = BeforeRecord(file);
  if (body.size() < 1 + kPalette + kFont) return Fail("an ADF shorter than its palette and font");
  // 64 DAC colours; the 16 of text mode are those the EGA's palette
  // registers name by default.
  constexpr std::array<std::size_t, 16> kUsed = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  std::array<std::uint8_t, 48> chosen{};
  for (std::size_t c = 0; c < 16; ++c) {
    for (std::size_t k = 0; k < 3; ++k) chosen[3 * c + k] = body[1 + 3 * kUsed[c] + k];
  }
  BinaryPictureRead r = Pairs(body.subspan(1 + kPalette + kFont), 80);
  if (!r.picture) return r;
  r.picture->palette = Palette16(chosen);
  r.picture->font = Font(body.subspan(1 + kPalette), 16, 256);
  return r;
}

BinaryPictureRead ReadIdf(Bytes file) {
  constexpr std::size_t kHeader = 12;
  constexpr std::size_t kTail = 4096 + 48;
  const Bytes body = BeforeRecord(file);
  if (body.size() < kHeader || !std::equal(body.begin(), body.begin() + 4, "\x04" "1.4")) {
    return Fail("not an iCE Draw picture: no \"\\x04 1.4\" header");
  }
  const unsigned x1 = Word(body, 4);
  const unsigned x2 = Word(body, 8);
  if (x2 < x1) return Fail("an iCE Draw picture whose right edge is left of its left");
  const int width = static_cast<int>(x2 - x1 + 1);
  if (body.size() < kHeader + kTail) return Fail("an iCE Draw picture shorter than its font and palette");
  const Bytes data = body.subspan(kHeader, body.size() - kHeader - kTail);
  // A word 0001h starts a run: a count, then the cell it repeats.
  std::vector<PictureCell> cells;
  for (std::size_t i = 0; i + 1 < data.size();) {
    if (data[i] == 0x01 && data[i + 1] == 0x00) {
      if (data.size() - i < 6) return Fail("a run past the end of the cells");
      const std::size_t count = Word(data, i + 2);
      if (count > kMaxPictureCells - cells.size()) return Fail("more cells than a picture may hold");
      cells.insert(cells.end(), count, {data[i + 4], data[i + 5]});
      i += 6;
    } else {
      if (cells.size() == kMaxPictureCells) return Fail("more cells than a picture may hold");
      cells.push_back({data[i], data[i + 1]});
      i += 2;
    }
  }
  if (cells.empty()) return Fail("no cells");
  BinaryPicture p;
  p.width = width;
  p.height = static_cast<int>(RowsOf(cells.size(), width));
  // The last row filled out must stay within the bound too.
  if (static_cast<std::size_t>(p.width) * p.height > kMaxPictureCells) return Fail("more cells than a picture may hold");
  cells.resize(static_cast<std::size_t>(p.width) * p.height);
  p.cells = std::move(cells);
  p.font = Font(body.subspan(body.size() - kTail), 16, 256);
  p.palette = Palette16(body.subspan(body.size() - 48));
  return {std::move(p), {}};
}

BinaryPictureRead ReadBinaryPicture(BinaryFormat format, Bytes file) {
  switch (format) {
    case BinaryFormat::kBin: return ReadBin(file);
    case BinaryFormat::kXBin: return ReadXBin(file);
    case BinaryFormat::kAdf: return ReadAdf(file);
    case BinaryFormat::kIdf: return ReadIdf(file);
  }
  return Fail("no such format");
}

std::optional<BinaryFormat> BinaryFormatOfName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (ext == "BIN") return BinaryFormat::kBin;
  if (ext == "XB") return BinaryFormat::kXBin;
  if (ext == "ADF") return BinaryFormat::kAdf;
  if (ext == "IDF") return BinaryFormat::kIdf;
  return std::nullopt;
}

}  // namespace machine
