// Pictures made for tests from cells: every cell its own glyph and colours,
// typed as art is (a colour change where the colours change, no line ends:
// each row fills the mode's width and the cursor wraps). The same cells cut
// to fewer columns are the narrower picture of them.
#pragma once

#include <cstdint>
#include <string>

namespace zantest {

// The cell (row, column) of the test pictures: a printable glyph, and
// colours that change every few columns and from row to row.
inline char CellGlyph(int row, int column) { return static_cast<char>('!' + (row * 7 + column) % 94); }
inline std::uint8_t CellAttribute(int row, int column) {
  const int foreground = 1 + (row + column / 16) % 15;
  const int background = (column / 40 + row) % 8;
  return static_cast<std::uint8_t>(foreground | background << 4);
}

// `rows` rows of the first `columns` cells.
inline std::string CellPicture(int rows, int columns) {
  static constexpr char kAnsiOfDos[] = "04261537";
  std::string picture;
  int pen = -1;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const int a = CellAttribute(r, c);
      if (a != pen) {
        picture += std::string("\x1b[0;") + (a & 8 ? "1;" : "") + "3" + kAnsiOfDos[a & 7] + ";4" +
                   kAnsiOfDos[a >> 4 & 7] + "m";
        pen = a;
      }
      picture += CellGlyph(r, c);
    }
  }
  return picture + "\x1b[0m";
}

// The glyphs of row `row`'s first `columns` cells.
inline std::string CellRow(int row, int columns) {
  std::string text;
  for (int c = 0; c < columns; ++c) text += CellGlyph(row, c);
  return text;
}

}  // namespace zantest
