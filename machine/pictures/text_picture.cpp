#include "machine/pictures/text_picture.h"

#include <cstdlib>
#include <cstring>

#include "machine/video/glyphs.h"
#include "machine/video/palette.h"
#include "machine/session/terminfo.h"

namespace machine {
namespace {

bool EnvironmentSays(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

bool BlankGlyph(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 0xFF; }

// The pen of a line: what the cells written so far have set.
struct Pen {
  int foreground = -1;  // DOS colour, or -1 when not set since SGR 0
  int background = -1;
  bool blink = false;
};

int VisibleBackground(std::uint8_t attribute, const TextOptions& o) {
  return PenOf(attribute, o.bright_background).background;
}

// The cells a line shows: up to the last that is not a blank on black
// (in plain text, not a blank), and no more than the line's width.
int ShownCells(const std::uint8_t* row, const TextOptions& o) {
  int end = o.width < kColumns ? (o.width > 0 ? o.width : 0) : kColumns;
  while (end > 0) {
    const std::uint8_t ch = row[2 * (end - 1)];
    const std::uint8_t attribute = row[2 * (end - 1) + 1];
    if (!BlankGlyph(ch) || (o.colours != TextColours::kPlain && VisibleBackground(attribute, o) != 0)) break;
    --end;
  }
  return end;
}

}  // namespace

TextOptions TextOptionsFromEnvironment() {
  TextOptions o;
  if (TruecolorFromEnvironment()) o.colours = TextColours::kTruecolor;
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color != nullptr && *no_color != '\0') o.colours = TextColours::kPlain;
  o.bright_background = BrightBackgroundFromEnvironment();
  return o;
}

bool BrightBackgroundFromEnvironment() { return EnvironmentSays("ZAN_BRIGHT_BACKGROUND"); }

bool TakesTruecolor(const ColourEnvironment& e, bool (*terminfo_says)(std::string_view)) {
  auto given = [](const char* v) { return v != nullptr && *v != '\0'; };
  auto is = [](const char* v, const char* value) { return v != nullptr && std::strcmp(v, value) == 0; };
  if (is(e.setting, "1")) return true;
  if (is(e.setting, "0")) return false;
  // GNU screen passes no 24-bit colour on, and its windows keep the
  // COLORTERM of the terminal it was started in. tmux converts it itself.
  const bool screen_term = e.term != nullptr && std::strncmp(e.term, "screen", 6) == 0;
  if (given(e.sty) || (screen_term && !given(e.tmux))) return false;
  if (is(e.colorterm, "truecolor") || is(e.colorterm, "24bit")) return true;
  return given(e.term) && terminfo_says(e.term);
}

bool TruecolorFromEnvironment() {
  return TakesTruecolor({std::getenv("ZAN_TRUECOLOR"), std::getenv("COLORTERM"), std::getenv("TERM"),
                         std::getenv("STY"), std::getenv("TMUX")});
}

bool RowHoldsAnything(const std::uint8_t* row, const TextOptions& options) { return ShownCells(row, options) > 0; }

void AppendRowLine(std::string& out, const std::uint8_t* row, const TextOptions& o) {
  const int end = ShownCells(row, o);
  const bool colour = o.colours != TextColours::kPlain;
  const bool truecolor = o.colours == TextColours::kTruecolor;
  // The line is built here and appended once: a cell takes at most one
  // change of colours and four bytes of UTF-8 (the glyph's four bytes are
  // copied whole, its length counted).
  char line[kColumns * (SgrSequence::kCapacity + sizeof(Utf8::bytes)) + 8];
  char* at = line;
  Pen pen;
  bool coloured = false;
  int last_attribute = -1;  // the attribute whose pen `shown` holds
  AttributePen shown{};
  for (int c = 0; c < end; ++c) {
    const std::uint8_t ch = row[2 * c];
    if (colour) {
      const std::uint8_t attribute = row[2 * c + 1];
      if (attribute != last_attribute) {
        shown = PenOf(attribute, o.bright_background);
        last_attribute = attribute;
      }
      const int background = shown.background;
      // A blank shows its background only: its foreground may stay as it is.
      const bool blank = BlankGlyph(ch);
      const int foreground = blank && pen.foreground >= 0 ? pen.foreground : shown.foreground;
      const bool blink = blank ? pen.blink : shown.blink;
      if (foreground != pen.foreground || background != pen.background || blink != pen.blink) {
        SgrSequence sgr;
        // The first change of a line assumes nothing about the pen before
        // it; a blink that ends can only be ended by a reset.
        if (!coloured || (pen.blink && !blink)) {
          sgr.Add(kSgrReset);
          pen = Pen{};
        }
        if (foreground != pen.foreground) {
          if (!truecolor && pen.foreground >= 0 && IsBrightForeground(pen.foreground) &&
              !IsBrightForeground(foreground)) {
            sgr.Add(kSgrNormalIntensity);
          }
          sgr.Add(ForegroundParameter(foreground, truecolor));
        }
        if (background != pen.background) sgr.Add(BackgroundParameter(background, truecolor));
        if (blink && !pen.blink) sgr.Add(kSgrBlink);
        std::memcpy(at, sgr.data(), sgr.length());
        at += sgr.length();
        pen = Pen{foreground, background, blink};
        coloured = true;
      }
    }
    const Utf8& u = kGlyphUtf8[ch];
    std::memcpy(at, u.bytes, sizeof u.bytes);
    at += u.length;
    // Once the pen is the attribute's own, the cells of that attribute
    // after it change nothing, blank or not: their glyphs alone.
    if (colour && pen.foreground == shown.foreground && pen.background == shown.background && pen.blink == shown.blink) {
      for (; c + 1 < end && row[2 * (c + 1) + 1] == last_attribute; ++c) {
        const Utf8& next = kGlyphUtf8[row[2 * (c + 1)]];
        std::memcpy(at, next.bytes, sizeof next.bytes);
        at += next.length;
      }
    }
  }
  if (coloured) {
    std::memcpy(at, "\x1b[0m", 4);
    at += 4;
  }
  *at++ = '\n';
  out.append(line, static_cast<std::size_t>(at - line));
}

}  // namespace machine
