// The four cell formats read from small files made here, a table per rule
// of docs/formats.md, and hostile files of each: one line of error, no
// picture, no allocation past what the file holds.
#include "machine/pictures/binary_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/sauce_records.h"

namespace machine {
namespace {

// The span only borrows the string's bytes, so the string must outlive it. The tests pass a named
// string, or a temporary-free member of a case, that stays in scope while the result is checked.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Low byte first: 79 becomes 4F 00 and 65535 becomes FF FF. The braces build a string of exactly
// two characters, so a zero byte is kept and not taken for an end. Bits above the sixteenth are
// dropped.
std::string Word(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }

// Eleven bytes: the five of the magic, two words, then font height and flags. Nothing is checked
// here, so the hostile cases can ask for a width of 0 or a font of 33 rows.
std::string XBinHeader(unsigned w, unsigned h, int font_height, int flags) {
  return std::string("XBIN\x1A") + Word(w) + Word(h) + static_cast<char>(font_height) + static_cast<char>(flags);
}

// 16 colours whose channels tell their index: (i, 63 - i, 2i).
std::string Palette48() {
  std::string p;
  // The braced list appends three characters whatever their value, zeros included, which makes 48
  // bytes in all. Colour 0 is (0, 63, 0) and colour 15 is (15, 48, 30), so swapped channels or
  // shifted entries show.
  for (int i = 0; i < 16; ++i) p += {static_cast<char>(i), static_cast<char>(63 - i), static_cast<char>(2 * i)};
  return p;
}

// A font whose every row of glyph g is g's low byte.
std::string FontBytes(int height, int glyphs) {
  std::string f;
  // The cast keeps the low byte, so in a font of 512 glyph 256 has rows of 0 again, like glyph 0.
  for (int g = 0; g < glyphs; ++g) f += std::string(static_cast<std::size_t>(height), static_cast<char>(g));
  return f;
}

std::vector<PictureCell> Cells(const std::string& pairs) {
  std::vector<PictureCell> c;
  // Comparing i + 1 with the size drops an odd last byte and keeps an empty string from wrapping
  // below zero.
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    c.push_back({static_cast<std::uint8_t>(pairs[i]), static_cast<std::uint8_t>(pairs[i + 1])});
  }
  return c;
}

struct Case {
  const char* what;
  BinaryFormat format;
  std::string file;
  int width;
  int height;
  std::string cells;  // pairs, row by row
};

TEST(BinaryPicture, CellsAndSizeByEachFormatsRule) {
  // What a cell the file does not reach must read as: a space in attribute 07h.
  const std::string blank_row_end = std::string(" \x07", 2);
  // One leading byte, 64 colours of 3 bytes and a font of 256 glyphs of 16 rows; the cells come
  // after these.
  const std::string adf_head = "\x01" + std::string(192, '\0') + std::string(4096, '\0');
  const std::string idf_tail = std::string(4096, '\0') + std::string(48, '\0');
  // The literal is split after \x04 because the digit 1 would otherwise be read as part of the hex
  // escape. The third word is the last column, so 0 to 2 gives a width of 3. The fourth is 0
  // although two rows are expected: the height follows from the cells.
  const std::string idf_head = std::string("\x04" "1.4") + Word(0) + Word(0) + Word(2) + Word(0);
  zantest::SauceFields bin80;
  bin80.data_type = 5;
  // Half the width: 40 stands for 80 columns.
  bin80.file_type = 40;
  bin80.tinfo = {0, 0, 0, 0};
  zantest::SauceFields bin80_tinfo = bin80;
  // By the file type alone this would be 40 columns and 4 rows; the expected 80 by 2 shows that
  // TInfo1 wins.
  bin80_tinfo.file_type = 20;
  bin80_tinfo.tinfo = {80, 2, 0, 0};
  zantest::SauceFields ansi3;
  // TInfo2 says one row, but the four whole cells at 3 columns need two, and two rows are
  // expected.
  ansi3.tinfo = {3, 1, 0, 0};
  // 160 cells, exactly one full row at the default width, so the two bytes added after it open a
  // second row with 159 blanks.
  const std::string a320(320, 'a');
  // In a packed XBin the top two bits of a run's first byte give its kind and the low six its
  // count less one. 01h is 2 plain pairs, 42h one character with 3 attributes, 81h one attribute
  // with 2 characters, C1h one pair shown twice: 9 cells for 3 by 3. In the IDF row, 1 cell, a run
  // of 4 and 1 more fill 3 by 2.
  const std::vector<Case> cases = {
      {"XBin raw pairs", BinaryFormat::kXBin, XBinHeader(2, 2, 16, 0) + "a\x01" "b\x02" "c\x03" "d\x04", 2, 2,
       "a\x01" "b\x02" "c\x03" "d\x04"},
      {"XBin runs of each kind across a row's end", BinaryFormat::kXBin,
       XBinHeader(3, 3, 16, 0x04) + "\x01" "a\x01" "b\x02" + "\x42" "c" "\x11\x12\x13" + "\x81\x1F" "de" + "\xC1" "f\x4E",
       3, 3, "a\x01" "b\x02" "c\x11" "c\x12" "c\x13" "d\x1F" "e\x1F" "f\x4E" "f\x4E"},
      {"XBin a run longer than the picture is cut", BinaryFormat::kXBin, XBinHeader(2, 1, 16, 0x04) + "\xFF" "z\x70", 2, 1,
       "z\x70" "z\x70"},
      {"BIN 160 columns without a record", BinaryFormat::kBin, a320 + "bc", 160, 2,
       a320 + "bc" + [&] { std::string r; for (int i = 0; i < 159; ++i) r += blank_row_end; return r; }()},
      {"BIN binary text record: twice its file type", BinaryFormat::kBin,
       std::string(160, 'x') + "\x1A" + zantest::SauceRecord(bin80), 80, 1, std::string(160, 'x')},
      {"BIN binary text record: TInfo1 before the file type", BinaryFormat::kBin,
       std::string(320, 'y') + "\x1A" + zantest::SauceRecord(bin80_tinfo), 80, 2, std::string(320, 'y')},
      {"BIN character record: TInfo1, an odd byte left", BinaryFormat::kBin,
       "a\x01" "b\x02" "c\x03" "d\x04" "e" + std::string("\x1A") + zantest::SauceRecord(ansi3), 3, 2,
       "a\x01" "b\x02" "c\x03" "d\x04" + blank_row_end + blank_row_end},
      {"ADF 80 columns after palette and font", BinaryFormat::kAdf, adf_head + "q\x1E", 80, 1,
       "q\x1E" + [&] { std::string r; for (int i = 0; i < 79; ++i) r += blank_row_end; return r; }()},
      {"IDF a word 0001h, a count, the cell repeated", BinaryFormat::kIdf,
       idf_head + "a\x01" + std::string("\x01\x00", 2) + Word(4) + "b\x02" + "c\x03" + idf_tail, 3, 2,
       "a\x01" "b\x02" "b\x02" "b\x02" "b\x02" "c\x03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BinaryPictureRead r = ReadBinaryPicture(c.format, Bytes(c.file));
    // ASSERT leaves the test here, since the lines below dereference the picture; later cases then
    // do not run.
    ASSERT_TRUE(r.picture) << r.error;
    EXPECT_EQ(r.picture->width, c.width);
    EXPECT_EQ(r.picture->height, c.height);
    EXPECT_EQ(r.picture->cells, Cells(c.cells));
  }
}

TEST(BinaryPicture, XBinPaletteFontsAndFlags) {
  const std::string cells = "A\x01";
  struct XCase {
    const char* what;
    // 01h adds a palette, 02h a font, 08h makes bit 7 a bright background, and 10h makes the font
    // 512 glyphs.
    int flags;
    int font_height;
    bool palette;
    int glyphs;  // 0: no font
    bool bright;
  };
  const std::vector<XCase> cases = {
      {"nothing but cells", 0, 16, false, 0, false},
      {"a palette", 0x01, 16, true, 0, false},
      {"an 8x8 font of 256", 0x02, 8, false, 256, false},
      {"a palette, a 512-glyph font of 14 rows, no blink", 0x01 | 0x02 | 0x08 | 0x10, 14, true, 512, true},
  };
  for (const XCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = XBinHeader(1, 1, c.font_height, c.flags);
    // The order is fixed: palette, font, cells. Each part is present only when its flag is set, so
    // a part out of step with the flags would shift the cells.
    if (c.palette) file += Palette48();
    if (c.glyphs) file += FontBytes(c.font_height, c.glyphs);
    file += cells;
    const BinaryPictureRead r = ReadXBin(Bytes(file));
    ASSERT_TRUE(r.picture) << r.error;
    EXPECT_EQ(r.picture->cells, Cells(cells));
    EXPECT_EQ(r.picture->bright_background, c.bright);
    ASSERT_EQ(r.picture->palette.has_value(), c.palette);
    if (c.palette) {
      EXPECT_EQ((*r.picture->palette)[0], (Dac6{0, 63, 0}));
      EXPECT_EQ((*r.picture->palette)[15], (Dac6{15, 48, 30}));
    }
    ASSERT_EQ(r.picture->font.has_value(), c.glyphs != 0);
    if (c.glyphs) {
      EXPECT_EQ(r.picture->font->height, c.font_height);
      EXPECT_EQ(r.picture->font->glyphs, c.glyphs);
      const std::string font = FontBytes(c.font_height, c.glyphs);
      EXPECT_EQ(r.picture->font->rows, std::vector<std::uint8_t>(font.begin(), font.end()));
    }
  }
}

TEST(BinaryPicture, AdfAndIdfCarryTheirPaletteAndFont) {
  // ADF's 64 colours, each (i, i, i) masked to 6 bits; text mode takes 0-5, 20, 7, 56-63.
  std::string adf = "\x01";
  // Each colour holds its own number, so the value read back tells which of the 64 was taken.
  for (int i = 0; i < 64; ++i) adf += std::string(3, static_cast<char>(i));
  adf += FontBytes(16, 256) + "A\x07";
  const BinaryPictureRead a = ReadAdf(Bytes(adf));
  ASSERT_TRUE(a.picture) << a.error;
  ASSERT_TRUE(a.picture->palette);
  // The position is the text colour, the value the entry it comes from: colour 6 takes entry 20
  // and colour 8 entry 56.
  const std::array<int, 16> used = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  for (std::size_t c = 0; c < 16; ++c) {
    const auto v = static_cast<std::uint8_t>(used[c]);
    EXPECT_EQ((*a.picture->palette)[c], (Dac6{v, v, v})) << "colour " << c;
  }
  ASSERT_TRUE(a.picture->font);
  EXPECT_EQ(a.picture->font->rows[16 * 0x41], 0x41);

  // Here the font and palette follow the cells, where ADF has them first. First and last column
  // are both 0, which makes the picture one cell wide.
  const std::string idf = std::string("\x04" "1.4") + Word(0) + Word(0) + Word(0) + Word(0) + "A\x07" +
                          FontBytes(16, 256) + Palette48();
  const BinaryPictureRead d = ReadIdf(Bytes(idf));
  ASSERT_TRUE(d.picture) << d.error;
  EXPECT_EQ(d.picture->width, 1);
  ASSERT_TRUE(d.picture->palette);
  EXPECT_EQ((*d.picture->palette)[15], (Dac6{15, 48, 30}));
  ASSERT_TRUE(d.picture->font);
  // Byte 4095, the last of the font; a font read from one byte too late would end in the palette's
  // first byte, 0.
  EXPECT_EQ(d.picture->font->rows[16 * 0xFF + 15], 0xFF);
}

TEST(BinaryPicture, HostileFilesGiveOneLineOfError) {
  const std::string idf_head = std::string("\x04" "1.4") + Word(0) + Word(0) + Word(79) + Word(0);
  const std::string idf_tail = std::string(4096 + 48, '\0');
  std::string idf_runs;  // runs of 65535 past the bound, 6 bytes each
  // 70 runs make 4,587,450 cells out of 420 bytes, so the size must be refused by count and not by
  // file length.
  for (int i = 0; i < 70; ++i) idf_runs += std::string("\x01\x00", 2) + Word(0xFFFF) + "x\x07";
  // 64 rows of 65535 columns and one cell more are within the bound, but
  // not once that last row is filled out.
  const std::string idf_wide = std::string("\x04" "1.4") + Word(0) + Word(0) + Word(65534) + Word(0) +
                               idf_runs.substr(0, 64 * 6) + "y\x07" + idf_tail;
  // Each file breaks one rule. The XBin with flags 12h asks for 512 glyphs but carries 256, and
  // the font of 33 rows is complete, so only its height is at fault. In the last IDF a run's count
  // has one byte instead of two.
  const std::vector<std::pair<BinaryFormat, std::string>> cases = {
      {BinaryFormat::kXBin, "XBIN"},
      {BinaryFormat::kXBin, "XBIM\x1A" + std::string(6, '\x01')},
      {BinaryFormat::kXBin, XBinHeader(65535, 65535, 16, 0x04) + "\xFF" "x\x07"},
      {BinaryFormat::kXBin, XBinHeader(0, 5, 16, 0)},
      {BinaryFormat::kXBin, XBinHeader(80, 25, 16, 0) + "a\x07"},
      {BinaryFormat::kXBin, XBinHeader(80, 25, 16, 0x04) + "\xFF" "x\x07"},
      {BinaryFormat::kXBin, XBinHeader(4, 1, 16, 0x04) + "\x03" "ab"},
      {BinaryFormat::kXBin, XBinHeader(1, 1, 0, 0x02) + "A\x07"},
      {BinaryFormat::kXBin, XBinHeader(1, 1, 33, 0x02) + FontBytes(33, 256) + "A\x07"},
      {BinaryFormat::kXBin, XBinHeader(1, 1, 16, 0x01) + std::string(47, '\0')},
      {BinaryFormat::kXBin, XBinHeader(1, 1, 16, 0x12) + FontBytes(16, 256) + "A\x07"},
      {BinaryFormat::kBin, ""},
      {BinaryFormat::kBin, "a"},
      {BinaryFormat::kAdf, "\x01" + std::string(4000, '\0')},
      {BinaryFormat::kAdf, "\x01" + std::string(192 + 4096, '\0')},
      {BinaryFormat::kIdf, "\x04" "1.3" + std::string(5000, '\0')},
      {BinaryFormat::kIdf, idf_head + "A\x07"},
      {BinaryFormat::kIdf, std::string("\x04" "1.4") + Word(5) + Word(0) + Word(4) + Word(0) + "A\x07" + idf_tail},
      {BinaryFormat::kIdf, idf_head + idf_runs + idf_tail},
      {BinaryFormat::kIdf, idf_wide},
      {BinaryFormat::kIdf, idf_head + "A\x07" + std::string("\x01\x00\x05", 3) + idf_tail},
  };
  // The index is the only name a case has in a failure message, counted from 0 in the order of the
  // table.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const BinaryPictureRead r = ReadBinaryPicture(cases[i].first, Bytes(cases[i].second));
    EXPECT_FALSE(r.picture);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(r.error.find('\n'), std::string::npos);
  }
}

// Upper and lower case count the same, a dot in a directory name is passed over, and a bare "xb"
// without a dot is no format.
TEST(BinaryPicture, FormatOfName) {
  EXPECT_EQ(BinaryFormatOfName("pic.xb"), BinaryFormat::kXBin);
  EXPECT_EQ(BinaryFormatOfName("OLD.BIN"), BinaryFormat::kBin);
  EXPECT_EQ(BinaryFormatOfName("a.b/Logo.Adf"), BinaryFormat::kAdf);
  EXPECT_EQ(BinaryFormatOfName("ice.IDF"), BinaryFormat::kIdf);
  EXPECT_EQ(BinaryFormatOfName("pic.ans"), std::nullopt);
  EXPECT_EQ(BinaryFormatOfName("xb"), std::nullopt);
}

}  // namespace
}  // namespace machine
