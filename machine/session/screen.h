// The screen of the colour text adapter: its size, in one place for the
// segment, the scroll-back and whatever copies a screen image.
//
// The console is 80 by 25 unless TYPE set a text mode of another width for
// one picture (typed_record.h); the segment holds that width
// (SegmentData::columns) and room for the widest mode. Video memory of a
// mode of W columns is laid out as on the adapter: cell (r, c) at
// 2 * (W * r + c), so the 80-column mode's screen image is its first
// kVideoBytes bytes.
#pragma once

namespace machine {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;   // the console's own mode, and every screen image's
inline constexpr int kCells = kRows * kColumns;
inline constexpr int kVideoBytes = 2 * kCells;  // a character and an attribute byte per cell

// The widest text mode TYPE sets for a picture, and the video memory it takes.
inline constexpr int kMaxColumns = 320;
inline constexpr int kMaxVideoBytes = 2 * kRows * kMaxColumns;

// A mode's width brought within what the segment holds.
constexpr int ModeColumns(int columns) {
  return columns < 1 ? kColumns : columns > kMaxColumns ? kMaxColumns : columns;
}

}  // namespace machine
