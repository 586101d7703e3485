// Rows of the screen (or of the scroll history) as lines of UTF-8 text, for
// the terminal's scroll-back, a pipe or a file: each cell's glyph (code page 437,
// or the one a record names), its colours as SGR sequences, no cursor movement. A line's
// trailing blanks on black are left out (but on a light terminal), and so is a row's part beyond
// the width a line may take (a narrow terminal cuts rows, never wraps them).
// Every line that set a colour ends in SGR 0 before its line end, so a line
// read alone (grep, less -R, a web page) shows as the screen did.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "machine/session/console_segment.h"
#include "machine/session/settings.h"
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
  int width = kMaxColumns;         // cells a line may hold
  // A terminal with a light background of its own: a line that shows
  // anything keeps its black to the width, so a picture's edge is not
  // ragged; a row of nothing but blanks on black is still an empty line.
  bool light_terminal = false;
  // The DOS grey on black in the terminal's own colours (a farewell left on
  // a light terminal).
  bool grey_as_default = false;
  int code_page = 437;             // the glyphs of the bytes: 850, 857, 865 or 866; else 437
};

// What the settings ask for: NO_COLOR plain text, the VGA colours by RGB
// where TruecolorOf says so. What bit 7 shows is not the settings' alone:
// BrightBackground (typed_record.h) answers it at each screen.
TextOptions TextOptionsOf(const Settings& settings);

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
bool TakesTruecolor(const ColourEnvironment& e, const std::function<bool(std::string_view)>& terminfo_says);
// The same of the settings (the terminfo entry looked for where they say),
// for the full screen and the lines; NO_COLOR does not change it.
bool TruecolorOf(const Settings& settings);

// The changes of colours lines have taken, worked out once: by the pen a
// line had, the attribute of the cell that changes it and whether that
// cell's glyph is a blank. Art repeats a few changes thousands of times,
// and working one out is most of what a line costs. One serves the lines
// of a run whatever their options.
class ColourChanges {
 public:
  struct Change {
    std::uint32_t key = ~std::uint32_t{0};  // no change's
    std::uint32_t pen;                      // the pen after it, as a code
    std::uint8_t length;
    char text[55];  // its SGR sequences (SgrSequence::kCapacity at most)
  };

  ColourChanges();
  ColourChanges(const ColourChanges&) = delete;
  ColourChanges& operator=(const ColourChanges&) = delete;

  // The change from the pen `pen` (a code of text_picture.cpp's) for a
  // cell: remembered under the pen, the cell and the options that change
  // the sequences.
  const Change& Of(std::uint32_t pen, std::uint8_t attribute, bool blank, const TextOptions& options) {
    const std::uint32_t key = pen | std::uint32_t{attribute} << 11 | std::uint32_t{blank} << 19 |
                              std::uint32_t{options.colours == TextColours::kTruecolor} << 20 |
                              std::uint32_t{options.bright_background} << 21;
    Change& c = changes_[(key * 0x9E3779B1u) >> (32 - kSlotBits)];
    return c.key == key ? c : Learn(c, key, pen, attribute, blank, options);
  }

 private:
  static constexpr int kSlotBits = 9;  // 32 KiB: room for the changes of a corpus of art
  const Change& Learn(Change& c, std::uint32_t key, std::uint32_t pen, std::uint8_t attribute, bool blank,
                      const TextOptions& options);
  std::array<Change, std::size_t{1} << kSlotBits> changes_;
};

// One row of `columns` cells (1 to kMaxColumns: the mode's width) as a
// line, '\n' at its end.
void AppendRowLine(std::string& out, const std::uint8_t* row, const TextOptions& options, ColourChanges& changes,
                   int columns = kColumns);

// True when the row's line would show anything.
bool RowHoldsAnything(const std::uint8_t* row, const TextOptions& options, int columns = kColumns);

}  // namespace machine
