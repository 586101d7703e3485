// A thumbnail of a PNG the session runner wrote: its pixels read with
// libpng and drawn by libchafa into a box of cells, as block characters in
// the terminal's colours or as a kitty or sixel image.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zanpic {

enum class Graphics { kSymbols, kKitty, kSixel };
enum class Colours { k16, k256, kTrue };

// The largest a kitty or sixel thumbnail may be, escapes and all.
constexpr std::size_t kMaxImageBytes = 8 * 1024;

struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;  // empty: not read
};

// The PNG's pixels (the session's screen: the picture's first 25 rows).
Rgba ReadPng(const std::string& path);

// The thumbnail's lines, one a row of cells for symbols; one string holding
// the whole image (drawn from the cursor) for kitty and sixel, scaled down
// until it fits kMaxImageBytes.
std::vector<std::string> DrawThumbnail(const Rgba& image, int columns, int rows, Graphics graphics, Colours colours,
                                       int cell_width, int cell_height);

}  // namespace zanpic
