// Both layouts read the cells in order, each cell's text taken after the
// attribute of the cell before it (0 before the first cell).
#include "converter/layout.h"

#include <cstring>

#include "converter/attribute_code.h"
#include "platform/screen.h"

namespace {

constexpr int kColumns = kScreenColumns;
constexpr int kRows = kScreenRows;
constexpr int kCells = kScreenCells;
// Message layout: a line is ended as soon as it is longer than this; a cell
// adds at most 17 characters, so no line exceeds 72.
constexpr std::size_t kPendingLimit = 55;
// Colour-text layout: the cells written per row; column 79 is neither
// written nor compared.
constexpr int kColourTextCells = 79;

void Append(LayoutLines& lines, std::string_view text) {
  std::memcpy(lines.text + lines.size, text.data(), text.size());
  lines.size += text.size();
}

void EndLine(LayoutLines& lines, std::string_view line_end) {
  Append(lines, line_end);
  lines.line_end[lines.count] = lines.size;
  ++lines.count;
}

}  // namespace

void LayOutMessage(const std::uint8_t* image, LayoutLines& lines) {
  lines.size = 0;
  lines.count = 0;
  std::uint8_t previous_attribute = 0;
  std::size_t line_start = 0;
  for (int cell = 0; cell < kCells; ++cell) {
    const std::uint8_t attribute = image[2 * cell + 1];
    Append(lines, CellText(image[2 * cell], attribute, previous_attribute).view());
    previous_attribute = attribute;
    if (lines.size - line_start > kPendingLimit) {
      EndLine(lines, "_\r\n");
      line_start = lines.size;
    }
  }
  if (lines.size > line_start) EndLine(lines, "_\r\n");
}

void LayOutColourText(const std::uint8_t* image, LayoutLines& lines) {
  lines.size = 0;
  lines.count = 0;
  std::uint8_t previous_attribute = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColourTextCells; ++column) {
      const int cell = row * kColumns + column;
      const std::uint8_t attribute = image[2 * cell + 1];
      Append(lines, CellText(image[2 * cell], attribute, previous_attribute).view());
      previous_attribute = attribute;
    }
    EndLine(lines, "\r\n");
  }
}

std::string_view LayoutLine(const LayoutLines& lines, int n) {
  const std::size_t start = n == 0 ? 0 : lines.line_end[n - 1];
  return std::string_view(lines.text + start, lines.line_end[n] - start);
}
