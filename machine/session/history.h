// The rows that scrolled off the top of the screen, the most recent
// kHistoryRows of them. The ring lives in the console segment, so that every
// program of a session adds to one record: the rows the command interpreter
// scrolled off are there for the program that started it, for the terminal's
// scroll-back and for the session runner. A row is counted by the number it
// got when it was added; rows older than the ring holds are gone, and their
// number says how many.
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/session/screen.h"

namespace machine {

inline constexpr int kHistoryRows = 10000;
inline constexpr int kHistoryRowBytes = 2 * kColumns;

struct ScrollHistory {
  std::uint64_t added;  // rows ever added; the newest is number added - 1
  std::uint64_t sent;   // rows the session's own output has dealt with (printed, or passed over)
  std::uint64_t drawn;  // one past the last row a program drew on, numbered as rows are added
  std::uint8_t rows[kHistoryRows][kHistoryRowBytes];
};

inline void AddHistoryRow(ScrollHistory& h, const std::uint8_t* row) {
  std::memcpy(h.rows[h.added % kHistoryRows], row, kHistoryRowBytes);
  ++h.added;
}

// Row `screen_row` of the screen drawn on: a glyph or a visible blank
// written there (docs/design.md, "The picture's own rows"). The screen's
// row r is row number added + r, so the mark stays put as rows scroll off.
inline void MarkDrawn(ScrollHistory& h, int screen_row) {
  const std::uint64_t end = h.added + static_cast<std::uint64_t>(screen_row) + 1;
  if (end > h.drawn) h.drawn = end;
}

// The number of the oldest row still kept.
inline std::uint64_t FirstKeptRow(const ScrollHistory& h) {
  return h.added > static_cast<std::uint64_t>(kHistoryRows) ? h.added - kHistoryRows : 0;
}

// Row number n, which must lie in [FirstKeptRow(h), h.added).
inline const std::uint8_t* HistoryRow(const ScrollHistory& h, std::uint64_t n) { return h.rows[n % kHistoryRows]; }

}  // namespace machine
