// The cells, palette and font the readers find, against the pixels Debian's
// ansilove draws for the same small files: each pixel of each cell is the
// foreground where the file's font sets it, the background elsewhere, in
// the file's palette (6 bits widened to 8 as the DAC's output is).
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/pictures/binary_picture.h"
#include "machine/video/palette.h"
#include "testing/folders.h"
#include "testing/png_pixels.h"
#include "testing/run_command.h"

namespace machine {
namespace {

// Low byte first. The brace list keeps a zero byte, where a C string would end at it: 6 gives 06h
// 00h.
std::string Word(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }

// Channels that tell their colour and use all 6 bits.
std::string Palette48() {
  std::string p;
  for (int i = 0; i < 16; ++i) p += {static_cast<char>(4 * i), static_cast<char>(63 - 4 * i), static_cast<char>(63 - i)};
  return p;
}

// Neighbouring rows are complements, so a font read one row off shows: glyph 41h has BEh in row 0
// and 41h in row 1.
std::string FontBytes(int height) {
  std::string f;
  for (int g = 0; g < 256; ++g) {
    for (int y = 0; y < height; ++y) f += static_cast<char>(y % 2 ? g : ~g);
  }
  return f;
}

// The top bits fill the low ones, so 63 becomes 255 rather than 252, and 32 becomes 130.
std::uint8_t Widened(std::uint8_t six) { return static_cast<std::uint8_t>(six << 2 | six >> 4); }

TEST(BinaryPictureAgainstAnsilove, EachPixelOfEachCell) {
  if (access("/usr/bin/ansilove", X_OK) != 0) GTEST_SKIP() << "Debian's ansilove is missing";
  std::string cells;  // 6 x 2 cells of every colour pair, bit 7 off (blink)
  for (int i = 0; i < 12; ++i) cells += {static_cast<char>(0x41 + 7 * i), static_cast<char>((i * 0x35) & 0x7F)};
  std::string runs;  // the same cells in runs of each kind
  // Kind 0, count 2: cells 0 and 1 as plain pairs.
  runs += std::string("\x01") + cells.substr(0, 4);
  runs += std::string("\x40") + cells[4] + cells[5];
  // Kind 2 stores the shared attribute ahead of the characters, hence byte 7 before byte 6.
  runs += std::string("\x80") + cells[7] + cells[6];
  runs += std::string("\xC0") + cells.substr(8, 2);
  // Seven pairs, cells 5 to 11: the run crosses from the first row of six into the second.
  runs += std::string("\x06") + cells.substr(10);
  const std::string header = std::string("XBIN\x1A") + Word(6) + Word(2);
  struct Case {
    const char* name;
    std::string file;
  };
  // After the XBin header come the font height and the flags: 1 palette, 2 font, 4 compressed. The
  // iCE Draw file fills two rows of 80: 3 cells and a run of 77, then 8 cells and a run of 72. Its
  // signature is split in two literals because \x04 would otherwise take the 1 as a further hex
  // digit.
  const std::vector<Case> cases = {
      {"palette.xb", header + "\x10\x03" + Palette48() + FontBytes(16) + cells},
      {"font8.xb", header + "\x08\x02" + FontBytes(8) + cells},
      {"compressed.xb", header + "\x10\x07" + Palette48() + FontBytes(16) + runs},
      {"palette.adf", [&] {
         std::string f = "\x01";
         std::string p = Palette48();
         std::string dac(192, '\0');
         const int used[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
         // Scatters the 16 colours over the 64 DAC entries: colour 6 goes to entry 20, bytes 60 to
         // 62.
         for (int c = 0; c < 16; ++c) dac.replace(3 * used[c], 3, p.substr(3 * c, 3));
         std::string row = cells.substr(0, 12);
         for (int i = 6; i < 80; ++i) row += std::string(" \x07", 2);
         return f + dac + FontBytes(16) + row;
       }()},
      // 80 columns: ansilove takes no other width of iCE Draw's right.
      {"runs.idf", std::string("\x04" "1.4") + Word(0) + Word(0) + Word(79) + Word(1) + cells.substr(0, 6) +
                       std::string("\x01\x00", 2) + Word(77) + cells.substr(6, 2) + cells.substr(8) +
                       std::string("\x01\x00", 2) + Word(72) + std::string("\x20\x4E", 2) + FontBytes(16) + Palette48()},
  };
  zantest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write(c.name, c.file);
    // The full name is kept before .png, since palette.xb and palette.adf would otherwise share
    // one output.
    const auto drawn = zantest::RunCommand({"ansilove", "-o", dir / (std::string(c.name) + ".png"), dir / c.name});
    ASSERT_EQ(drawn.exit_code, 0) << drawn.err;
    const zantest::PngImage png = zantest::ReadPng(dir / (std::string(c.name) + ".png"));
    const BinaryPictureRead r =
        ReadBinaryPicture(*BinaryFormatOfName(c.name), {reinterpret_cast<const std::uint8_t*>(c.file.data()), c.file.size()});
    ASSERT_TRUE(r.picture) << r.error;
    const BinaryPicture& p = *r.picture;
    ASSERT_TRUE(p.font);
    const int h = p.font->height;
    // The sizes must agree before the pixel loop, which steps through the PNG by its own width but
    // takes its bounds from the picture.
    ASSERT_EQ(png.width, static_cast<unsigned>(p.width * 8));
    ASSERT_EQ(png.height, static_cast<unsigned>(p.height * h));
    // Counted rather than expected pixel by pixel, so a bad file gives one failure, not thousands.
    int wrong = 0;
    for (int row = 0; row < p.height; ++row) {
      for (int col = 0; col < p.width; ++col) {
        const PictureCell cell = p.cells[static_cast<std::size_t>(row * p.width + col)];
        for (int y = 0; y < h; ++y) {
          const std::uint8_t bits = p.font->rows[static_cast<std::size_t>(cell.character * h + y)];
          for (int x = 0; x < 8; ++x) {
            // Bit 7 of the glyph row is the left pixel. Attribute 35h draws colour 5 on colour 3;
            // the mask 07h leaves the blink bit out of the background.
            const int colour = bits & (0x80 >> x) ? cell.attribute & 0x0F : cell.attribute >> 4 & 0x07;
            // Stands when the file has no palette, as in font8.xb.
            Rgb want = kVgaPalette[static_cast<std::size_t>(colour)];
            if (p.palette) {
              const Dac6 six = (*p.palette)[static_cast<std::size_t>(colour)];
              want = {Widened(six.red), Widened(six.green), Widened(six.blue)};
            }
            const std::size_t at = 3 * (static_cast<std::size_t>(row * h + y) * png.width + col * 8 + x);
            if (png.rgb[at] != want.red || png.rgb[at + 1] != want.green || png.rgb[at + 2] != want.blue) ++wrong;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace machine
