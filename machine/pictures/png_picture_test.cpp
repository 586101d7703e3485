// Pictures drawn from the console font: the PNG read back pixel by pixel
// against the font's bitmaps and the VGA palette, and fonts of both PSF
// versions read through their Unicode tables.
#include "machine/pictures/png_picture.h"

#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/pictures/sauce_texts.h"
#include "machine/session/console_segment.h"
#include "machine/video/glyphs.h"
#include "machine/video/palette.h"
#include "machine/video/psf_font.h"

namespace machine {
namespace {

std::string TempPath(const char* suffix) {
  char path[] = "/tmp/zan-png-XXXXXX";
  int fd = mkstemp(path);
  close(fd);
  unlink(path);
  return std::string(path) + suffix;
}

struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel
  Rgb At(int x, int y) const {
    const std::uint8_t* p = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
    return Rgb{p[0], p[1], p[2]};
  }
};

// Reads a PNG as 8-bit RGB, whatever its colour type.
bool ReadPng(const std::string& path, Rgba& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  return png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) != 0;
}

// Rows drawn as a PNG in a file of its own and read back; false with the
// reason in `error` when either failed.
bool DrawnPicture(const std::vector<const std::uint8_t*>& rows, const Font& font, const PictureOptions& options,
                  Rgba& image, std::string& error) {
  const std::string path = TempPath(".png");
  const bool drawn = WritePicture(path, rows, font, options, error);
  const bool read = drawn && ReadPng(path, image);
  std::remove(path.c_str());
  if (drawn && !read) error = "cannot read it back";
  return read;
}

bool Same(Rgb a, Rgb b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

class DefaultFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (access(kDefaultFontPath, R_OK) != 0) {
      GTEST_SKIP() << kDefaultFontPath << " is missing (Debian's console-data package installs it)";
    }
    ASSERT_TRUE(LoadFont(kDefaultFontPath, font_, error)) << error;
  }
  Font font_;
};

TEST_F(DefaultFontTest, HoldsTheCodePageInVgaShapes) {
  ASSERT_EQ(font_.width, 8);
  ASSERT_EQ(font_.height, 16);
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(font_.Glyph(0xDB)[y], 0xFF) << "full block, row " << y;
    EXPECT_EQ(font_.Glyph(' ')[y], 0x00) << "blank, row " << y;
    if (y != 7) {  // the row at the middle belongs to either half, as fonts draw it
      EXPECT_EQ(font_.Glyph(0xDC)[y], y < 7 ? 0x00 : 0xFF) << "lower half block, row " << y;
    }
    EXPECT_EQ(font_.Glyph(0xDD)[y], 0xF0) << "left half block, row " << y;
  }
  // Distinct shapes for the glyphs of the upper half and of the controls.
  int alike = 0;
  for (int b = 1; b < 255; ++b) {
    if (b != ' ' && std::equal(font_.Glyph(static_cast<std::uint8_t>(b)), font_.Glyph(static_cast<std::uint8_t>(b)) + 16,
                               font_.Glyph(' '))) {
      ++alike;
    }
  }
  EXPECT_EQ(alike, 0) << "glyphs drawn blank";
}

TEST_F(DefaultFontTest, APictureOfASmallScreenPixelByPixel) {
  // Three rows: text, the line-drawing range that carries into the ninth
  // column, blocks; blinking attributes among them.
  std::vector<std::vector<std::uint8_t>> cells(3, std::vector<std::uint8_t>(2 * kColumns));
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const int i = r * kColumns + c;
      cells[static_cast<std::size_t>(r)][2 * c] = static_cast<std::uint8_t>(r == 1 ? 0xB0 + c % 0x40 : 'A' + i % 60);
      cells[static_cast<std::size_t>(r)][2 * c + 1] = static_cast<std::uint8_t>(i * 37 % 256);
    }
  }
  std::vector<const std::uint8_t*> rows;
  for (const auto& r : cells) rows.push_back(r.data());
  for (int cell_width : {8, 9}) {
    for (bool bright : {false, true}) {
      std::string error;
      Rgba image;
      ASSERT_TRUE(DrawnPicture(rows, font_, PictureOptions{cell_width, bright}, image, error)) << error;
      ASSERT_EQ(image.width, kColumns * cell_width);
      ASSERT_EQ(image.height, 3 * 16);
      int wrong = 0;
      std::string first;
      for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
          const std::uint8_t ch = cells[static_cast<std::size_t>(y / 16)][2 * (x / cell_width)];
          const std::uint8_t attribute = cells[static_cast<std::size_t>(y / 16)][2 * (x / cell_width) + 1];
          int column = x % cell_width;
          // The ninth column repeats the eighth for C0h-DFh, else it is background.
          bool ink = false;
          if (column < 8) {
            ink = (font_.Glyph(ch)[y % 16] & (0x80 >> column)) != 0;
          } else {
            ink = ch >= 0xC0 && ch <= 0xDF && (font_.Glyph(ch)[y % 16] & 0x01) != 0;
          }
          const int background = bright ? attribute >> 4 : attribute >> 4 & 7;
          const Rgb want = kVgaPalette[static_cast<std::size_t>(ink ? attribute & 0x0F : background)];
          if (!Same(image.At(x, y), want) && wrong++ == 0) {
            first = std::to_string(x);  // appended: GCC 12 sees a false overlap in "(" + ...
            first.insert(first.begin(), '(');
            first.append(1, ',').append(std::to_string(y)).append(1, ')');
          }
        }
      }
      EXPECT_EQ(wrong, 0) << "cells " << cell_width << " wide, bright " << bright << ", first at " << first;
    }
  }
}

// A font file written here: glyph g is the row pattern g, repeated.
std::string WriteGzip(const std::string& bytes) {
  const std::string path = TempPath(".psf.gz");
  gzFile f = gzopen(path.c_str(), "wb");
  gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(f);
  return path;
}

TEST(FontTest, BothPsfVersionsAreReadThroughTheirUnicodeTables) {
  // Glyph 0 draws U+2588 (the full block, DBh); glyph 1 draws 'A'; glyph
  // 2 nothing known. Everything else falls back to its position.
  auto glyphs = [](int count, int height) {
    std::string g;
    for (int i = 0; i < count; ++i) g += std::string(static_cast<std::size_t>(height), static_cast<char>(i + 1));
    return g;
  };
  std::string psf1 = std::string("\x36\x04\x02\x08", 4) + glyphs(256, 8);
  std::string table1;
  auto u16 = [](char32_t c) { return std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)}; };
  table1 += u16(0x2588) + u16(0xFFFF) + u16('A') + u16(0xFFFF) + u16(0xFFFE) + u16('A') + u16(0x301) + u16(0xFFFF);
  for (int i = 3; i < 256; ++i) table1 += u16(0xFFFF);
  psf1 += table1;

  std::string psf2;
  auto u32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  };
  psf2 = u32(0x864AB572) + u32(0) + u32(32) + u32(1) + u32(256) + u32(10) + u32(10) + u32(7) + glyphs(256, 10);
  psf2 += "\xE2\x96\x88\xFF" "A\xFF" "\xFE" "A\xCC\x81\xFF";
  for (int i = 3; i < 256; ++i) psf2 += '\xFF';

  struct Case {
    const char* name;
    std::string bytes;
    int width, height;
  };
  for (const Case& c : {Case{"PSF1", psf1, 8, 8}, Case{"PSF2", psf2, 7, 10}}) {
    const std::string path = WriteGzip(c.bytes);
    Font font;
    std::string error;
    ASSERT_TRUE(LoadFont(path, font, error)) << c.name << ": " << error;
    std::remove(path.c_str());
    EXPECT_EQ(font.width, c.width) << c.name;
    EXPECT_EQ(font.height, c.height) << c.name;
    EXPECT_EQ(font.Glyph(0xDB)[0], 1) << c.name << ": the full block by the table";
    EXPECT_EQ(font.Glyph('A')[c.height - 1], 2) << c.name << ": A by the table, the sequence not taken";
    EXPECT_EQ(font.Glyph('B')[0], 'B' + 1) << c.name << ": B by position";
  }

  for (const std::string& bad : {std::string("not a font"), std::string("\x36\x04\x00\x10", 4) + "short"}) {
    const std::string path = WriteGzip(bad);
    Font font;
    std::string error;
    EXPECT_FALSE(LoadFont(path, font, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    std::remove(path.c_str());
  }
  Font font;
  std::string error;
  EXPECT_FALSE(LoadFont("/nonexistent/zan.psf", font, error));
}

struct Chunk {
  std::string keyword;
  std::string text;
  int compression;
  bool operator==(const Chunk&) const = default;
};

// Every text chunk of a PNG as libpng reads it back.
std::vector<Chunk> ReadTexts(const std::string& path) {
  std::vector<Chunk> chunks;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return chunks;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_textp texts = nullptr;
    const int n = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < n; ++i) {
      const std::size_t length = texts[i].compression >= PNG_ITXT_COMPRESSION_NONE ? texts[i].itxt_length : texts[i].text_length;
      chunks.push_back({texts[i].key, std::string(texts[i].text, length), texts[i].compression});
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return chunks;
}

// The record's text rides along in iTXt chunks (UTF-8) and no pixel changes.
TEST(PictureTextTest, ARecordTravelsAsTextChunksAndChangesNoPixel) {
  Font font;
  font.width = 8;
  font.height = 16;
  font.rows.resize(256 * 16);
  for (std::size_t i = 0; i < font.rows.size(); ++i) font.rows[i] = static_cast<std::uint8_t>(i * 131 >> 3);
  std::vector<std::uint8_t> cells(2 * kColumns);
  for (int c = 0; c < kColumns; ++c) {
    cells[2 * static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(0xB0 + c);
    cells[2 * static_cast<std::size_t>(c) + 1] = static_cast<std::uint8_t>(c * 29);
  }
  const std::vector<const std::uint8_t*> rows(2, cells.data());

  Sauce sauce;
  sauce.title = "Ärger im Park ░▒▓";
  sauce.author = "Ann";
  sauce.group = "Fire";
  sauce.date = "19960714";
  sauce.comments = {"first line", "", "greets to all", ""};

  const std::string plain = TempPath(".png"), carrying = TempPath(".png");
  std::string error;
  ASSERT_TRUE(WritePicture(plain, rows, font, PictureOptions{}, error)) << error;
  PictureOptions options;
  options.texts = PictureTextsOf(sauce);
  ASSERT_TRUE(WritePicture(carrying, rows, font, options, error)) << error;

  const std::vector<Chunk> want = {{"Title", "Ärger im Park ░▒▓", PNG_ITXT_COMPRESSION_NONE},
                                   {"Author", "Ann / Fire", PNG_ITXT_COMPRESSION_NONE},
                                   {"Creation Time", "1996-07-14", PNG_ITXT_COMPRESSION_NONE},
                                   {"Comment", "first line\n\ngreets to all", PNG_ITXT_COMPRESSION_NONE}};
  EXPECT_EQ(ReadTexts(carrying), want);
  EXPECT_TRUE(ReadTexts(plain).empty());
  Rgba a, b;
  ASSERT_TRUE(ReadPng(plain, a));
  ASSERT_TRUE(ReadPng(carrying, b));
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_TRUE(a.rgb == b.rgb) << "the text changed pixels";

  // A keyword libpng refuses is an error, not a picture without it.
  options.texts = {{"", "no keyword"}};
  EXPECT_FALSE(WritePicture(carrying, rows, font, options, error));
  EXPECT_NE(error.find(carrying), std::string::npos) << error;
  std::remove(plain.c_str());
  std::remove(carrying.c_str());
}

// Fonts narrower than eight pixels, in cells as wide and one wider: a row
// of cells is an odd number of pixels, its pixels pack across byte and
// word bounds, and every one is what DrawCellRow, the rule of every
// picture, makes of its cell.
TEST(NarrowFontPictureTest, EveryPixelIsTheCellsRule) {
  for (int width : {5, 6, 7}) {
    Font font;
    font.width = width;
    font.height = 4;
    font.rows.resize(256 * 4);
    for (std::size_t i = 0; i < font.rows.size(); ++i) font.rows[i] = static_cast<std::uint8_t>(i * 97 + (i >> 2));
    std::vector<std::uint8_t> cells(2 * kColumns * 2);
    for (std::size_t i = 0; i < cells.size() / 2; ++i) {
      cells[2 * i] = static_cast<std::uint8_t>(0xB8 + i * 7);  // line drawing among others
      cells[2 * i + 1] = static_cast<std::uint8_t>(i * 53 + 1);
    }
    const std::vector<const std::uint8_t*> rows{cells.data(), cells.data() + 2 * kColumns};
    for (int cell_width : {width, width + 1}) {
      const PictureOptions options{cell_width, true};
      std::string error;
      Rgba image;
      ASSERT_TRUE(DrawnPicture(rows, font, options, image, error)) << error;
      ASSERT_EQ(image.width, kColumns * cell_width);
      ASSERT_EQ(image.height, 2 * 4);
      int wrong = 0;
      for (int y = 0; y < image.height; ++y) {
        for (int c = 0; c < kColumns; ++c) {
          const std::uint8_t* cell = rows[static_cast<std::size_t>(y / 4)] + 2 * c;
          std::uint8_t colours[kMaxCellWidth];
          DrawCellRow(cell[0], cell[1], y % 4, font, options, colours);
          for (int x = 0; x < cell_width; ++x) {
            if (!Same(image.At(c * cell_width + x, y), kVgaPalette[colours[x]])) ++wrong;
          }
        }
      }
      EXPECT_EQ(wrong, 0) << "font " << width << " wide, cells " << cell_width;
    }
  }
}

// The old monitors' stretched pixels: each pixel row of the taller picture
// is the nearest row drawn, the first and last rows are the drawn ones.
TEST(StretchedPictureTest, RowsAreTheNearestDrawnOnes) {
  Font font;
  font.width = 8;
  font.height = 16;
  font.rows.resize(256 * 16);
  // Glyph 1 has its one pixel row y lit at column y / 2: every drawn row differs.
  for (int y = 0; y < 16; ++y) font.rows[16 + static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(0x80 >> (y / 2));
  for (int y = 0; y < 16; ++y) font.rows[16 * 2 + static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(y % 2 ? 0xFF : 0);
  std::vector<std::uint8_t> a(2 * kColumns, 0x07), b(2 * kColumns, 0x07);
  for (int c = 0; c < kColumns; ++c) {
    a[2 * static_cast<std::size_t>(c)] = 1;
    b[2 * static_cast<std::size_t>(c)] = 2;
  }
  const std::vector<const std::uint8_t*> rows{a.data(), b.data()};
  std::string error;
  const std::string drawn_path = TempPath(".png");
  ASSERT_TRUE(WritePicture(drawn_path, rows, font, PictureOptions{}, error)) << error;
  Rgba drawn;
  ASSERT_TRUE(ReadPng(drawn_path, drawn));
  struct Case {
    int percent, cell_width, height;
  };
  for (const Case c : {Case{120, 8, 38}, Case{135, 9, 43}, Case{100, 8, 32}}) {
    PictureOptions options;
    options.cell_width = c.cell_width;
    options.height_percent = c.percent;
    const std::string path = TempPath(".png");
    ASSERT_TRUE(WritePicture(path, rows, font, options, error)) << error;
    Rgba tall;
    ASSERT_TRUE(ReadPng(path, tall));
    ASSERT_EQ(tall.height, c.height) << c.percent;
    for (int y = 0; y < tall.height; ++y) {
      const int source = static_cast<int>((2 * y + 1) * 32 / (2 * c.height));
      for (int x = 0; x < 8; ++x) {
        EXPECT_TRUE(Same(tall.At(x, y), drawn.At(x, source))) << c.percent << " row " << y << " column " << x;
      }
    }
    EXPECT_TRUE(Same(tall.At(0, 0), drawn.At(0, 0)));
    EXPECT_TRUE(Same(tall.At(7, tall.height - 1), drawn.At(7, 31)));
    std::remove(path.c_str());
  }
  std::remove(drawn_path.c_str());
}

}  // namespace
}  // namespace machine
