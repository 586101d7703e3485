// The converters' two layouts as routines of their own: a screen image in,
// the lines of the file out, nothing else read or written. The programs
// fill the image from video memory and write the lines; the tests call the
// routines directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/screen.h"

// 2,000 cells of a character and an attribute byte, row by row.
inline constexpr std::size_t kScreenImageBytes = kScreenBytes;

// Every cell adds at most 17 characters, so the message layout's lines but
// the last hold 56 or more of the 34,000: at most 608 lines of "_" CR LF.
inline constexpr int kLayoutMostLines = kScreenCells * 17 / 56 + 1;
inline constexpr std::size_t kLayoutMostBytes = kScreenCells * 17 + kLayoutMostLines * 3;

// The lines of one layout, one after another with their line ends: the
// file's bytes are text[0, size).
struct LayoutLines {
  char text[kLayoutMostBytes];
  std::size_t size;
  std::size_t line_end[kLayoutMostLines];  // where each line ends, its line end included
  int count;
};

// zanc: one stream cut into lines of 56 to 72 characters, each closed by
// "_" and CR LF.
void LayOutMessage(const std::uint8_t* image, LayoutLines& lines);
// zanclong: a line per screen row of columns 0-78, each closed by CR LF.
void LayOutColourText(const std::uint8_t* image, LayoutLines& lines);
// Line n with its line end.
std::string_view LayoutLine(const LayoutLines& lines, int n);
