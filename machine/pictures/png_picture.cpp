#include "machine/pictures/png_picture.h"

#include <png.h>

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "machine/session/console_segment.h"
#include "machine/video/palette.h"

namespace machine {
namespace {

// A glyph row's eight bits as eight nibbles, 0xF where a bit is set, the
// leftmost pixel (bit 7) in the highest nibble.
constexpr std::array<std::uint32_t, 256> kNibbleMasks = [] {
  std::array<std::uint32_t, 256> masks{};
  for (std::uint32_t bits = 0; bits < 256; ++bits) {
    for (int i = 0; i < 8; ++i) {
      if (bits & (0x80u >> i)) masks[bits] |= 0xFu << (4 * (7 - i));
    }
  }
  return masks;
}();

// What a screen row's cells need for every pixel row: their colours spread
// over eight nibbles, and whether a ninth column repeats the eighth.
struct CellPens {
  std::uint32_t foreground[kMaxColumns];
  std::uint32_t background[kMaxColumns];
  bool line_drawing[kMaxColumns];
};

// The cells a row of the picture has.
int ColumnsOf(const PictureOptions& o) { return ModeColumns(o.columns); }

void PensOf(const std::uint8_t* cells, const PictureOptions& o, CellPens& pens) {
  for (int c = 0; c < ColumnsOf(o); ++c) {
    const AttributePen pen = PenOf(cells[2 * c + 1], o.bright_background);
    pens.foreground[c] = static_cast<std::uint32_t>(pen.foreground) * 0x11111111u;
    pens.background[c] = static_cast<std::uint32_t>(pen.background) * 0x11111111u;
    pens.line_drawing[c] = LineDrawing(cells[2 * c]);
  }
}

// One pixel row of every cell of a screen row, two pixels a byte, the
// first in the high nibble; a cell's nibbles go into a bit queue that is
// emptied four bytes at a time. The font's width and the ninth column are
// constants for the common cells, so that the compiler unrolls the queue
// (eight pixels: one store a cell).
template <int kFixedWidth, bool kNinth>
void DrawPixelRowOf(const std::uint8_t* cells, int columns, const CellPens& pens, int y, const Font& font,
                    std::uint8_t* out) {
  const int width = kFixedWidth != 0 ? kFixedWidth : font.width;
  const int unused = 8 - width;  // low nibbles of a mask past the glyph
  const int nibbles = kNinth ? width + 1 : width;  // a cell's, at most 9
  const std::uint8_t* glyphs = font.rows.data() + y;
  const std::size_t height = static_cast<std::size_t>(font.height);
  std::uint64_t queue = 0;
  int queued = 0;  // nibbles, at most 7 before a cell comes, so 16 after
  for (int c = 0; c < columns; ++c) {
    const std::uint8_t bits = glyphs[cells[2 * c] * height];
    const std::uint32_t mask = kNibbleMasks[bits];
    std::uint64_t cell = ((mask & pens.foreground[c]) | (~mask & pens.background[c])) >> (4 * unused);
    if (kNinth) {
      const bool on = pens.line_drawing[c] && (bits & (0x80 >> (width - 1)));
      cell = cell << 4 | ((on ? pens.foreground[c] : pens.background[c]) & 0xF);
    }
    queue = queue << (4 * nibbles) | cell;
    queued += nibbles;
    while (queued >= 8) {
      queued -= 8;
      const auto word = static_cast<std::uint32_t>(queue >> (4 * queued));
      out[0] = static_cast<std::uint8_t>(word >> 24);
      out[1] = static_cast<std::uint8_t>(word >> 16);
      out[2] = static_cast<std::uint8_t>(word >> 8);
      out[3] = static_cast<std::uint8_t>(word);
      out += 4;
    }
  }
  for (; queued >= 2; queued -= 2) *out++ = static_cast<std::uint8_t>(queue >> (4 * (queued - 2)));
  if (queued == 1) *out = static_cast<std::uint8_t>(queue << 4);
}

void DrawPixelRow(const std::uint8_t* cells, const CellPens& pens, int y, const Font& font, const PictureOptions& o,
                  std::uint8_t* out) {
  const bool ninth = o.cell_width > font.width;
  const int n = ColumnsOf(o);
  if (font.width == 8) {
    ninth ? DrawPixelRowOf<8, true>(cells, n, pens, y, font, out) : DrawPixelRowOf<8, false>(cells, n, pens, y, font, out);
  } else {
    ninth ? DrawPixelRowOf<0, true>(cells, n, pens, y, font, out) : DrawPixelRowOf<0, false>(cells, n, pens, y, font, out);
  }
}

void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  *error = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// libpng reports failures by a long jump, so nothing here may need a
// destructor: the caller owns the file and the row buffer.
bool Encode(std::FILE* file, const std::vector<const std::uint8_t*>& rows, const Font& font,
            const PictureOptions& options, std::vector<png_text>& texts, std::uint8_t* pixels,
            std::string& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  if (png == nullptr) {
    error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (error.empty()) error = "out of memory";
    return false;
  }
  png_init_io(png, file);
  const png_uint_32 width = static_cast<png_uint_32>(ColumnsOf(options) * options.cell_width);
  const std::size_t drawn = rows.size() * static_cast<std::size_t>(font.height);
  const png_uint_32 height = static_cast<png_uint_32>(StretchedHeight(drawn, options));
  png_set_IHDR(png, info, width, height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int i = 0; i < 16; ++i) {
    palette[i] = png_color{kVgaPalette[static_cast<std::size_t>(i)].red, kVgaPalette[static_cast<std::size_t>(i)].green,
                           kVgaPalette[static_cast<std::size_t>(i)].blue};
  }
  png_set_PLTE(png, info, palette, 16);
  if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
  // A palette picture gains nothing from the row filters. Text-mode pixels
  // are long runs of few colours: zlib's level 2 keeps them within 1.5
  // times the default level's file in half its time.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 2);
  png_write_info(png, info);
  const auto font_height = static_cast<std::size_t>(font.height);
  CellPens pens;
  std::size_t pens_of = rows.size();  // the screen row the pens are of
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t source = DrawnRowOf(y, drawn, height);
    const std::size_t row = source / font_height;
    if (row != pens_of) {
      PensOf(rows[row], options, pens);
      pens_of = row;
    }
    DrawPixelRow(rows[row], pens, static_cast<int>(source % font_height), font, options, pixels);
    png_write_row(png, pixels);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePicture(const std::string& path, const std::vector<const std::uint8_t*>& rows, const Font& font,
                  const PictureOptions& options, std::string& error) {
  if (!CellWidthFits(font, options, error)) return false;
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (file == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<std::uint8_t> pixels((static_cast<std::size_t>(ColumnsOf(options) * options.cell_width) + 1) / 2);
  // libpng copies what these point to.
  std::vector<png_text> texts;
  for (const PictureText& t : options.texts) {
    png_text chunk{};
    chunk.compression = PNG_ITXT_COMPRESSION_NONE;
    chunk.key = const_cast<char*>(t.keyword.c_str());
    chunk.text = const_cast<char*>(t.text.c_str());
    chunk.itxt_length = t.text.size();
    texts.push_back(chunk);
  }
  std::string png_error;
  bool ok = Encode(file, rows, font, options, texts, pixels.data(), png_error);
  if (std::fclose(file) != 0 && ok) {
    png_error = std::strerror(errno);
    ok = false;
  }
  if (!ok) error = path + ": " + png_error;
  return ok;
}

}  // namespace machine
