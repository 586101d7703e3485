// Rows of the screen (or of the scroll history) as lines of UTF-8 text, for
// the terminal's scroll-back, a pipe or a file: each cell's code page 437
// glyph, its colours as SGR sequences, no cursor movement. A line's
// trailing blanks on black are left out, and so is a row's part beyond
// the width a line may take (a narrow terminal cuts rows, never wraps them).
// Every line that set a colour ends in SGR 0 before its line end, so a line
// read alone (grep, less -R, a web page) shows as the screen did.
#pragma once

#include <cstdint>
#include <string>

#include "machine/console_segment.h"

namespace machine {

enum class TextColours : std::uint8_t {
  kPlain,      // glyphs only
  kSixteen,    // the 16 ANSI colours: 30-37, 90-97, 40-47, 100-107
  kTruecolor,  // the VGA colours by RGB
};

struct TextOptions {
  TextColours colours = TextColours::kSixteen;
  bool bright_background = false;  // attribute bit 7 brightens the background; else it blinks (SGR 5)
  int width = kColumns;            // cells a line may hold
};

// What the environment asks for: NO_COLOR (set and not empty) plain text,
// COLORTERM truecolor or 24bit the VGA colours by RGB, ZAN_BRIGHT_BACKGROUND
// (set, not empty and not 0) the bright backgrounds.
TextOptions TextOptionsFromEnvironment();
// COLORTERM alone, for the full screen, which NO_COLOR does not change.
bool TruecolorFromEnvironment();

// One row of kColumns cells as a line, '\n' at its end.
void AppendRowLine(std::string& out, const std::uint8_t* row, const TextOptions& options);

// True when the row's line would show anything.
bool RowHoldsAnything(const std::uint8_t* row, const TextOptions& options);

}  // namespace machine
