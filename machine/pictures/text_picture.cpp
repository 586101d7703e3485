#include "machine/pictures/text_picture.h"

#include <array>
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


// A pen as one number: foreground in bits 0-4, background in bits 5-9,
// blink in bit 10.
constexpr std::uint32_t kBackgroundBits = 0x1Fu << 5;
constexpr std::uint32_t kNoPenCode = 0xFFFFFFFFu;
constexpr std::uint32_t CodeOf(const Pen& p) {
  return static_cast<std::uint32_t>(p.foreground) | static_cast<std::uint32_t>(p.background) << 5 |
         std::uint32_t{p.blink} << 10;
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
      t[static_cast<std::size_t>(bright)].of[a] = CodeOf(Pen{shown.foreground, shown.background, shown.blink});
    }
  }
  return t;
}();

// The fields of the codes a glyph's cell is compared in: a blank's in its
// background only.
constexpr std::array<std::uint32_t, 256> kCompared = [] {
  std::array<std::uint32_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[static_cast<std::size_t>(b)] = BlankGlyph(static_cast<std::uint8_t>(b)) ? kBackgroundBits : ~0u;
  return t;
}();

struct MemoChange {
  std::uint32_t key = ~0u;
  std::uint32_t pen_code;
  Pen pen;
  std::uint8_t length;
  char text[64];
};

// A parameter's text with the separator after it, in a slot copied whole.
struct Piece {
  char text[24];
  std::uint8_t length;
};
constexpr Piece PieceOf(const SgrParameter& p) {
  Piece piece{};
  for (int i = 0; i < p.length; ++i) piece.text[i] = p.text[i];
  piece.text[p.length] = ';';
  piece.length = static_cast<std::uint8_t>(p.length + 1);
  return piece;
}
struct Pieces {
  Piece foreground[2][16];  // [truecolor][DOS colour]
  Piece background[2][16];
};
const Pieces kPieces = [] {
  Pieces t{};
  for (int truecolor = 0; truecolor < 2; ++truecolor) {
    for (int c = 0; c < 16; ++c) {
      t.foreground[truecolor][c] = PieceOf(ForegroundParameter(c, truecolor != 0));
      t.background[truecolor][c] = PieceOf(BackgroundParameter(c, truecolor != 0));
    }
  }
  return t;
}();

// Appends `piece` when `wanted`: copied always, kept only when wanted, as
// the parts of a change differ from cell to cell without a pattern a
// branch could learn.
inline char* PutIf(char* at, const char* text, std::size_t copied, std::size_t length, bool wanted) {
  std::memcpy(at, text, copied);
  return at + (wanted ? length : 0);
}

// The SGR sequences that take the pen `from` to `to`, at `at`. The first
// change of a line assumes nothing about the pen before it; a blink that
// ends can only be ended by a reset.
inline char* AppendChange(char* at, Pen from, const Pen& to, bool first, bool truecolor) {
  const bool reset = first || (from.blink && !to.blink);
  from.foreground = reset ? -1 : from.foreground;
  from.background = reset ? -1 : from.background;
  from.blink = !reset && from.blink;
  const bool normal = !truecolor && from.foreground >= 0 && IsBrightForeground(from.foreground) &&
                      !IsBrightForeground(to.foreground);
  const bool foreground = to.foreground != from.foreground;
  const bool background = to.background != from.background;
  const bool blink = to.blink && !from.blink;
  // In 24-bit colour the parameters of a change may be more than a
  // sequence holds; the sequence builder splits those.
  if (truecolor && reset + 5 * foreground + 5 * background + blink > kMostSgrParameters) [[unlikely]] {
    SgrSequence sgr;
    if (reset) sgr.Add(kSgrReset);
    if (foreground) sgr.Add(ForegroundParameter(to.foreground, true));
    if (background) sgr.Add(BackgroundParameter(to.background, true));
    if (blink) sgr.Add(kSgrBlink);
    std::memcpy(at, sgr.data(), sgr.length());
    return at + sgr.length();
  }
  const Piece& f = kPieces.foreground[truecolor][to.foreground & 0x0F];
  const Piece& b = kPieces.background[truecolor][to.background & 0x0F];
  std::memcpy(at, "\x1b[", 2);
  at = PutIf(at + 2, "0;", 2, 2, reset);
  at = PutIf(at, "22;", 3, 3, normal);
  at = PutIf(at, f.text, sizeof f.text, f.length, foreground);
  at = PutIf(at, b.text, sizeof b.text, b.length, background);
  at = PutIf(at, "5;", 2, 2, blink);
  at[-1] = 'm';
  return at;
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
  const PenCodes& codes = kPenCodes[o.bright_background ? 1 : 0];
  // The line is built here and appended once: a cell takes at most one
  // change of colours and four bytes of UTF-8 (the glyph's four bytes are
  // copied whole, its length counted; a parameter's text is copied whole
  // too, hence the room after the end).
  char line[kColumns * (SgrSequence::kCapacity + sizeof(Utf8::bytes)) + 8 + sizeof(Piece::text)];
  char* at = line;
  Pen pen;
  // The pen as a code beside the attributes' codes: a cell needs no change
  // when its code agrees with the pen's in every field (a blank: in the
  // background). No attribute has the code of the pen before a line's
  // first change.
  std::uint32_t pen_code = kNoPenCode;
  static MemoChange memo[4096];
  const std::uint32_t mode = (truecolor ? 1u : 0u) | (o.bright_background ? 2u : 0u);
  for (int c = 0; c < end; ++c) {
    const std::uint8_t ch = row[2 * c];
    const std::uint8_t attribute = row[2 * c + 1];
    if (colour && ((pen_code ^ codes.of[attribute]) & kCompared[ch]) != 0) {
      const std::uint32_t key = (pen_code & 0x7FF) | std::uint32_t{attribute} << 11 | std::uint32_t{kCompared[ch] == kBackgroundBits} << 19 | mode << 20;
      MemoChange& m = memo[(key * 0x9E3779B1u) >> (32 - 12)];
      if (m.key != key) [[unlikely]] {
        const AttributePen shown = PenOf(attribute, o.bright_background);
        // A blank shows its background only: its foreground may stay as it is.
        const bool blank = BlankGlyph(ch);
        const int foreground = blank && pen.foreground >= 0 ? pen.foreground : shown.foreground;
        const bool blink = blank ? pen.blink : shown.blink;
        char* e = AppendChange(m.text, pen, Pen{foreground, shown.background, blink}, pen_code == kNoPenCode, truecolor);
        m.length = static_cast<std::uint8_t>(e - m.text);
        m.key = key;
        m.pen = Pen{foreground, shown.background, blink};
        m.pen_code = CodeOf(m.pen);
      }
      std::memcpy(at, m.text, sizeof m.text);
      at += m.length;
      pen = m.pen;
      pen_code = m.pen_code;
    }
    const Utf8& u = kGlyphUtf8[ch];
    std::memcpy(at, u.bytes, sizeof u.bytes);
    at += u.length;
  }
  if (pen_code != kNoPenCode) {
    std::memcpy(at, "\x1b[0m", 4);
    at += 4;
  }
  *at++ = '\n';
  out.append(line, static_cast<std::size_t>(at - line));
}

}  // namespace machine
