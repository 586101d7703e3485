// The size a session's picture is drawn at: the one answer zanrun's --all
// and zansauce give (docs/design.md, "The picture's own rows").
#pragma once

#include <cstdint>

#include "machine/session/history.h"

namespace machine {

struct DrawnSize {
  int columns = 0;
  std::uint64_t rows = 0;
};

// `columns` wide, the width of the mode it was drawn in, and down to its
// last drawn row: rows below it that nothing drew, a scroll's fill or the
// row only the cursor went to, are not the picture's. Nothing drawn is one
// blank row, so that every picture has one.
// The history counts a row of the mode in HistorySlots(columns) slots: a
// picture drawn in one mode has that many a row.
inline DrawnSize SizeDrawn(const ScrollHistory& h, int columns) {
  const auto slots = static_cast<std::uint64_t>(HistorySlots(columns));
  return {columns, h.drawn > 0 ? (h.drawn + slots - 1) / slots : 1};
}

}  // namespace machine
