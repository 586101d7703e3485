#include "machine/pictures/png_picture.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "machine/session/console_segment.h"
#include "machine/video/palette.h"

namespace machine {
namespace {

// One pixel row of every cell of a screen row, two pixels a byte.
void DrawPixelRow(const std::uint8_t* cells, int y, const Font& font, const PictureOptions& o, std::uint8_t* out,
                  std::size_t out_bytes) {
  std::memset(out, 0, out_bytes);
  std::size_t x = 0;
  std::uint8_t colours[kMaxCellWidth];
  for (int c = 0; c < kColumns; ++c) {
    DrawCellRow(cells[2 * c], cells[2 * c + 1], y, font, o, colours);
    for (int i = 0; i < o.cell_width; ++i, ++x) {
      out[x / 2] = static_cast<std::uint8_t>(out[x / 2] | (x % 2 == 0 ? colours[i] << 4 : colours[i]));
    }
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
            std::size_t pixel_bytes, std::string& error) {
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
  const png_uint_32 width = static_cast<png_uint_32>(kColumns * options.cell_width);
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
  // A palette picture gains nothing from the row filters.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  const auto font_height = static_cast<std::size_t>(font.height);
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t source = DrawnRowOf(y, drawn, height);
    DrawPixelRow(rows[source / font_height], static_cast<int>(source % font_height), font, options, pixels, pixel_bytes);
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
  std::vector<std::uint8_t> pixels((static_cast<std::size_t>(kColumns * options.cell_width) + 1) / 2);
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
  bool ok = Encode(file, rows, font, options, texts, pixels.data(), pixels.size(), png_error);
  if (std::fclose(file) != 0 && ok) {
    png_error = std::strerror(errno);
    ok = false;
  }
  if (!ok) error = path + ": " + png_error;
  return ok;
}

}  // namespace machine
