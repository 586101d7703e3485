// The screen of the colour text adapter: its size, in one place for the
// segment, the scroll-back and whatever copies a screen image.
#pragma once

namespace machine {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kCells = kRows * kColumns;
inline constexpr int kVideoBytes = 2 * kCells;  // a character and an attribute byte per cell

}  // namespace machine
