#include "machine/pictures/text_picture.h"

#include <array>
#include <cstring>

#include "machine/video/code_pages.h"
#include "machine/video/glyphs.h"
#include "machine/video/palette.h"
#include "machine/session/terminfo.h"

namespace machine {
namespace {

constexpr std::uint8_t kGrey = 0x07;  // the DOS default: grey on black

constexpr bool BlankGlyph(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 0xFF; }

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
int ShownCells(const std::uint8_t* row, const TextOptions& o, int columns) {
  const int cells = ModeColumns(columns);
  int end = o.width < cells ? (o.width > 0 ? o.width : 0) : cells;
  const int width = end;
  while (end > 0) {
    const std::uint8_t ch = row[2 * (end - 1)];
    const std::uint8_t attribute = row[2 * (end - 1) + 1];
    if (!BlankGlyph(ch) || (o.colours != TextColours::kPlain && VisibleBackground(attribute, o) != 0)) break;
    --end;
  }
  // On a light terminal a row's black goes on to the width; a row that
  // shows nothing stays an empty line.
  if (o.light_terminal && o.colours != TextColours::kPlain && end > 0) return width;
  return end;
}


// A pen as one number: foreground in bits 0-4, background in bits 5-9,
// blink in bit 10. kNoPen, the pen of a line before its first change,
// agrees with no attribute's code in any field.
constexpr std::uint32_t kBackgroundBits = 0x1Fu << 5;
constexpr std::uint32_t kNoPen = 0x7FF;
constexpr std::uint32_t CodeOf(int foreground, int background, bool blink) {
  return static_cast<std::uint32_t>(foreground) | static_cast<std::uint32_t>(background) << 5 |
         std::uint32_t{blink} << 10;
}
constexpr Pen PenOfCode(std::uint32_t code) {
  if (code == kNoPen) return Pen{};
  return Pen{static_cast<int>(code & 0x1F), static_cast<int>(code >> 5 & 0x1F), (code >> 10 & 1) != 0};
}

// Each attribute's pen as a code, with and without the bright backgrounds.
struct PenCodes {
  std::uint32_t of[256];
};
constexpr std::array<PenCodes, 2> kPenCodes = [] {
  std::array<PenCodes, 2> t{};
  for (int bright = 0; bright < 2; ++bright) {
    for (int a = 0; a < 256; ++a) {
      const AttributePen shown = PenOf(static_cast<std::uint8_t>(a), bright != 0);
      t[static_cast<std::size_t>(bright)].of[a] = CodeOf(shown.foreground, shown.background, shown.blink);
    }
  }
  return t;
}();

// A glyph as a cell of a line takes it: its UTF-8 bytes, copied whole, and
// whether it is a blank, which shows its background only.
struct alignas(8) LineGlyph {
  char bytes[4];
  std::uint8_t length;
  bool blank;
};
using LineGlyphs = std::array<LineGlyph, 256>;
constexpr LineGlyphs LineGlyphsOf(const std::array<char32_t, 256>& code_page) {
  LineGlyphs t{};
  for (int b = 0; b < 256; ++b) {
    const Utf8 u = EncodeUtf8(code_page[static_cast<std::size_t>(b)]);
    t[static_cast<std::size_t>(b)] = {{u.bytes[0], u.bytes[1], u.bytes[2], u.bytes[3]}, u.length,
                                      BlankGlyph(static_cast<std::uint8_t>(b))};
  }
  return t;
}

struct CodePageLines {
  int code_page;
  LineGlyphs glyphs;
};
constexpr std::array<CodePageLines, std::size(kCodePages)> kLineGlyphs = [] {
  std::array<CodePageLines, std::size(kCodePages)> t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = {kCodePages[i].number, LineGlyphsOf(kCodePages[i].glyphs)};
  return t;
}();

// A code page not known is drawn as 437.
const LineGlyphs& LineGlyphsFor(int code_page) {
  for (const CodePageLines& c : kLineGlyphs) {
    if (c.code_page == code_page) return c.glyphs;
  }
  return kLineGlyphs[0].glyphs;
}

// The fields of the codes a cell is compared in: a blank's in its
// background only.
constexpr std::uint32_t ComparedFields(bool blank) { return (std::uint32_t{blank} - 1) | kBackgroundBits; }

// The SGR sequences that take the pen `from` to `to`, at `at`; their end.
// The first change of a line assumes nothing about the pen before it; a
// blink that ends can only be ended by a reset. Worked out once a change
// (ColourChanges), so plainly.
static_assert(SgrSequence::kCapacity <= sizeof(ColourChanges::Change::text));

char* AppendChange(char* at, Pen from, const Pen& to, bool truecolor) {
  SgrSequence sgr;
  if (from.foreground < 0 || (from.blink && !to.blink)) {
    sgr.Add(kSgrReset);
    from = Pen{};
  }
  if (to.foreground != from.foreground) {
    if (!truecolor && from.foreground >= 0 && IsBrightForeground(from.foreground) &&
        !IsBrightForeground(to.foreground)) {
      sgr.Add(kSgrNormalIntensity);
    }
    sgr.Add(ForegroundParameter(to.foreground, truecolor));
  }
  if (to.background != from.background) sgr.Add(BackgroundParameter(to.background, truecolor));
  if (to.blink && !from.blink) sgr.Add(kSgrBlink);
  std::memcpy(at, sgr.data(), sgr.length());
  return at + sgr.length();
}

}  // namespace

TextOptions TextOptionsOf(const Settings& settings) {
  TextOptions o;
  if (TruecolorOf(settings)) o.colours = TextColours::kTruecolor;
  if (settings.no_color) o.colours = TextColours::kPlain;
  return o;
}

bool TakesTruecolor(const ColourEnvironment& e, const std::function<bool(std::string_view)>& terminfo_says) {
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

bool TruecolorOf(const Settings& settings) {
  auto given = [](const std::optional<std::string>& v) { return v ? v->c_str() : nullptr; };
  return TakesTruecolor({given(settings.truecolor), given(settings.colorterm), given(settings.term),
                         given(settings.sty), given(settings.tmux)},
                        [&settings](std::string_view term) {
                          return TerminfoSaysTruecolor(term, settings.terminfo_folders);
                        });
}

bool RowHoldsAnything(const std::uint8_t* row, const TextOptions& options, int columns) {
  return ShownCells(row, options, columns) > 0;
}

ColourChanges::ColourChanges() { changes_.fill(Change{}); }

const ColourChanges::Change& ColourChanges::Learn(Change& c, std::uint32_t key, std::uint32_t pen,
                                                  std::uint8_t attribute, bool blank, const TextOptions& o) {
  const Pen from = PenOfCode(pen);
  const AttributePen shown = PenOf(attribute, o.bright_background);
  // A blank shows its background only: its foreground may stay as it is.
  const Pen to{blank && from.foreground >= 0 ? from.foreground : shown.foreground, shown.background,
               blank ? from.blink : shown.blink};
  c.key = key;
  c.pen = CodeOf(to.foreground, to.background, to.blink);
  c.length = static_cast<std::uint8_t>(AppendChange(c.text, from, to, o.colours == TextColours::kTruecolor) - c.text);
  return c;
}

void AppendRowLine(std::string& out, const std::uint8_t* row, const TextOptions& o, ColourChanges& changes,
                   int columns) {
  const int end = ShownCells(row, o, columns);
  const bool colour = o.colours != TextColours::kPlain;
  const TextOptions options = o;  // a copy, which the stores into the line cannot change
  const PenCodes& codes = kPenCodes[options.bright_background ? 1 : 0];
  // The line is built here and appended once: a cell takes at most one
  // change of colours and four bytes of UTF-8 (a change's and a glyph's
  // bytes are copied whole, their lengths counted).
  char line[kMaxColumns * (sizeof(ColourChanges::Change::text) + sizeof(LineGlyph::bytes)) + 8];
  char* at = line;
  // The pen needs no change where the cell's code agrees with it in every
  // field the cell is compared in.
  std::uint32_t pen = kNoPen;
  const LineGlyphs& glyphs = LineGlyphsFor(options.code_page);
  for (int c = 0; c < end; ++c) {
    const LineGlyph& g = glyphs[row[2 * c]];
    const std::uint8_t attribute = row[2 * c + 1];
    if (colour && options.grey_as_default && (attribute == kGrey || (g.blank && VisibleBackground(attribute, options) == 0))) {
      if (pen != kNoPen) {
        std::memcpy(at, "\x1b[0m", 4);
        at += 4;
        pen = kNoPen;
      }
    } else if (colour && ((pen ^ codes.of[attribute]) & ComparedFields(g.blank)) != 0) {
      const ColourChanges::Change& change = changes.Of(pen, attribute, g.blank, options);
      std::memcpy(at, change.text, sizeof change.text);
      at += change.length;
      pen = change.pen;
    }
    std::memcpy(at, g.bytes, sizeof g.bytes);
    at += g.length;
  }
  if (pen != kNoPen) {
    std::memcpy(at, "\x1b[0m", 4);
    at += 4;
  }
  *at++ = '\n';
  out.append(line, static_cast<std::size_t>(at - line));
}

}  // namespace machine
