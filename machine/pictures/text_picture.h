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
#include <string_view>

#include "machine/session/console_segment.h"
#include "machine/session/terminfo.h"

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
// the VGA colours by RGB where TruecolorFromEnvironment says so,
// ZAN_BRIGHT_BACKGROUND (set, not empty and not 0) the bright backgrounds.
TextOptions TextOptionsFromEnvironment();
// ZAN_BRIGHT_BACKGROUND alone, which needs no terminfo read.
bool BrightBackgroundFromEnvironment();

// What tells whether the terminal shows 24-bit colour.
struct ColourEnvironment {
  const char* setting;    // ZAN_TRUECOLOR: 1 yes, 0 no, whatever else says
  const char* colorterm;  // COLORTERM
  const char* term;       // TERM
  const char* sty;        // STY: set inside GNU screen
  const char* tmux;       // TMUX: set inside tmux
};
// The setting when it is 1 or 0; else inside GNU screen (STY set, or TERM
// screen* outside tmux) no; else COLORTERM truecolor or 24bit, or the
// terminal's terminfo entry (RGB or Tc, as terminfo_says tells).
bool TakesTruecolor(const ColourEnvironment& e, bool (*terminfo_says)(std::string_view) = TerminfoSaysTruecolor);
// The same of this process's environment, for the full screen and the
// lines; NO_COLOR does not change it.
bool TruecolorFromEnvironment();

// One row of kColumns cells as a line, '\n' at its end.
void AppendRowLine(std::string& out, const std::uint8_t* row, const TextOptions& options);

// True when the row's line would show anything.
bool RowHoldsAnything(const std::uint8_t* row, const TextOptions& options);

}  // namespace machine
