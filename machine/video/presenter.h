// Makes the terminal show video memory: the 80x25 screen (or the columns
// of a wider mode that fit) in the terminal's top-left corner, each byte as its code page 437 glyph in UTF-8, each
// attribute as colours, and the terminal cursor on the console cursor.
//
// Presenting is a diff against `shown`, the frame the terminal shows: only
// changed cells are sent, with the cheapest cursor moves (none between
// neighbours; a relative move, CR, or rewriting a few unchanged cells
// where that is shorter than CSI r;c H; never LF, which scrolls a terminal
// that is shorter than it was) and only the SGR parameters that
// differ from the pen in effect. The pen is not known when a present begins,
// so the first colour change also resets it (CSI 0;...m). A bright
// foreground that gives way to a normal one also clears the intensity (22)
// the Linux console gives it, and no sequence has more than 10 parameters
// (palette.h).
//
// What the output assumes of the terminal: at least 80x25, no scrolling
// region, no origin mode, no newline mode; line wrap may be on or off (a
// glyph in column 80 is never followed by another without a cursor move).
// When term.shown_valid is 0 nothing else is assumed: the pen is reset, the
// terminal cleared and all 2000 cells written. A change of options needs a
// full repaint too (shown_valid 0).
//
// Coordinates are 0-based (row, column) as the BIOS counts them; the
// terminal's CSI H takes them 1-based.
#pragma once

#include <cstdint>
#include <string>

#include "machine/session/console_segment.h"

namespace machine {

// Clears the terminal's screen and homes the cursor without handing what it
// showed to a scroll-back: GNU screen with its alternate screen off (as
// Debian's /etc/screenrc leaves it) keeps a screen cleared from its top
// (CSI 2 J, or CSI J at the top left) in its history, so every repaint of
// the browser would stay there. Below the first row, then the first row.
inline constexpr char kClearKeepingNoHistory[] = "\x1b[2;1H\x1b[J\x1b[H\x1b[2K";

struct PresentOptions {
  bool truecolor;          // the VGA colours by RGB; else the 16 ANSI colours
  bool bright_background;  // attribute bit 7 is the bright half of the background, not blink
  // The mode's width, and the columns of it the terminal shows from its
  // left edge: a wide mode on a narrower terminal shows as many as fit.
  int columns = kColumns;
  int first_column = 0;
  int shown_columns = kColumns;
};

// Appends to `out` what makes the terminal show `video` (25 rows of
// options.columns cells) with the cursor at (cursor_row, cursor_column),
// clamped to the cells shown. Then `shown` holds `video`, term.shown_valid is
// 1 and term.shown_cursor_* the cursor. A pending bell (term.bell_pending >
// 0) is sent as one BEL and cleared. A change of the columns shown needs a
// full repaint (shown_valid 0).
void Present(const std::uint8_t* video, int cursor_row, int cursor_column, TerminalState& term, std::uint8_t* shown,
             const PresentOptions& options, std::string& out);

}  // namespace machine
