// The rows that scrolled off the top of the screen, the most recent
// kHistoryRows slots of them. The ring lives in the console segment, so that
// every program of a session adds to one record: the rows the command
// interpreter scrolled off are there for the program that started it, for
// the terminal's scroll-back and for the session runner.
//
// A slot holds 80 cells; a row of a wider mode takes as many slots in a row
// as its cells need, so the ring keeps 10,000 rows of 80 columns, 5,000 of
// 160, and the segment stays the size it is. A row is counted by the number
// of its first slot; the slots after it are marked as no row's start (their
// width 0). Rows older than the ring holds are gone, and their number says
// how many.
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/session/screen.h"

namespace machine {

inline constexpr int kHistoryRows = 10000;
inline constexpr int kHistoryRowBytes = 2 * kColumns;  // one slot
inline constexpr int kHistorySlotsOfWidest = (kMaxColumns + kColumns - 1) / kColumns;

// The slots a row of `columns` cells takes.
constexpr int HistorySlots(int columns) { return columns <= kColumns ? 1 : (columns + kColumns - 1) / kColumns; }

struct ScrollHistory {
  std::uint64_t added;  // slots ever added; the newest row's last slot is number added - 1
  std::uint64_t sent;   // slots the session's own output has dealt with (printed, or passed over)
  std::uint64_t drawn;  // one past the last slot of the last row a program drew on, numbered as slots are added
  std::uint16_t columns[kHistoryRows];  // each slot's row width, 0 for a wide row's later slots
  // A wide row that starts near the ring's end goes on past it, into the
  // spare slots, so that every row lies whole in one place.
  std::uint8_t rows[kHistoryRows + kHistorySlotsOfWidest - 1][kHistoryRowBytes];
};

// Adds a row of `columns` cells (1 to kMaxColumns).
inline void AddHistoryRow(ScrollHistory& h, const std::uint8_t* row, int columns = kColumns) {
  const std::uint64_t first = h.added;
  if (columns == kColumns) {  // the console's own mode, at every line of a tall picture: the copy of a constant size
    std::memcpy(h.rows[first % kHistoryRows], row, kHistoryRowBytes);
    h.columns[first % kHistoryRows] = kColumns;
    h.added = first + 1;
    return;
  }
  const int slots = HistorySlots(columns);
  std::memcpy(h.rows[first % kHistoryRows], row, 2 * static_cast<std::size_t>(columns));
  for (int i = 0; i < slots; ++i) h.columns[(first + i) % kHistoryRows] = i == 0 ? static_cast<std::uint16_t>(columns) : 0;
  h.added = first + slots;
}

// Row `screen_row` of the screen, whose rows are `columns` wide, drawn on:
// a glyph or a visible blank written there (docs/design.md, "The picture's
// own rows"). The screen's row r starts at slot added + r * its slots, so
// the mark stays put as rows scroll off.
inline void MarkDrawn(ScrollHistory& h, int screen_row, int columns = kColumns) {
  const std::uint64_t end = h.added + static_cast<std::uint64_t>(screen_row + 1) * HistorySlots(columns);
  if (end > h.drawn) h.drawn = end;
}

// The cells of the row that starts at slot n, 0 where no row starts there.
inline int HistoryColumns(const ScrollHistory& h, std::uint64_t n) { return h.columns[n % kHistoryRows]; }

// The slot after the row (or the later slot of a row) at n.
inline std::uint64_t NextHistoryRow(const ScrollHistory& h, std::uint64_t n) {
  return n + static_cast<std::uint64_t>(HistorySlots(HistoryColumns(h, n)));
}

// The number of the oldest row still kept: the first row that starts in
// the slots the ring still holds.
inline std::uint64_t FirstKeptRow(const ScrollHistory& h) {
  std::uint64_t n = h.added > static_cast<std::uint64_t>(kHistoryRows) ? h.added - kHistoryRows : 0;
  while (n < h.added && HistoryColumns(h, n) == 0) ++n;
  return n;
}

// Row number n, which must be a row's start in [FirstKeptRow(h), h.added).
inline const std::uint8_t* HistoryRow(const ScrollHistory& h, std::uint64_t n) { return h.rows[n % kHistoryRows]; }

}  // namespace machine
