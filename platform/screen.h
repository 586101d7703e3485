// The screen's size as the programs name it: 25 rows of 80 cells, each a
// character and an attribute byte.
#pragma once

#include "machine/session/screen.h"

inline constexpr int kScreenRows = machine::kRows;
inline constexpr int kScreenColumns = machine::kColumns;
inline constexpr int kScreenCells = machine::kCells;
inline constexpr int kScreenBytes = machine::kVideoBytes;
// The whole screen of the widest text mode TYPE sets for a picture.
inline constexpr int kWholeScreenBytes = machine::kMaxVideoBytes;
