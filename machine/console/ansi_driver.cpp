// The ANSI driver of docs/ansi-driver.md: a transition table and a small
// loop. See ansi_driver.h for the conventions.
#include "machine/console/ansi_driver.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "machine/console/word_at_a_time.h"

namespace machine {
namespace {

using State = AnsiParserState;
using Action = AnsiAction;

constexpr std::uint8_t kEsc = 0x1B;

// One row of a state's table: the bytes first..last do `action` and lead to
// `next`. Later rows override earlier ones.
struct TransitionRow {
  std::uint8_t first;
  std::uint8_t last;
  Action action;
  State next;
};

// Outside a sequence. An ESC that follows another ESC, and a byte other than
// '[' after an ESC, use these rows too (kEscapeRows start with them).
constexpr TransitionRow kGroundRows[] = {
    // first last  action                    next
    {0x00, 0xFF, Action::kGlyph,          State::kGround},
    {0x07, 0x07, Action::kBell,           State::kGround},
    {0x08, 0x08, Action::kBackspace,      State::kGround},
    {0x0A, 0x0A, Action::kLineFeed,       State::kGround},
    {0x0D, 0x0D, Action::kCarriageReturn, State::kGround},
    {0x1B, 0x1B, Action::kNone,           State::kEscape},
};

// After ESC: '[' opens a control sequence, ESC keeps waiting for it, any
// other byte drops the ESC and is handled as outside a sequence.
constexpr TransitionRow kEscapeRows[] = {
    // first last  action                  next
    {0x1B, 0x1B, Action::kNone,         State::kEscape},
    {'[',  '[',  Action::kEnterControl, State::kControl},
};

// Inside ESC [. A byte that is neither a parameter byte nor a command letter
// ends the sequence and is written as a glyph (ESC too); CR, LF, BS and BEL
// are carried out instead.
constexpr TransitionRow kControlRows[] = {
    // first last  action                    next
    {0x00, 0xFF, Action::kGlyph,          State::kGround},
    {0x07, 0x07, Action::kBell,           State::kGround},
    {0x08, 0x08, Action::kBackspace,      State::kGround},
    {0x0A, 0x0A, Action::kLineFeed,       State::kGround},
    {0x0D, 0x0D, Action::kCarriageReturn, State::kGround},
    {'0',  '9',  Action::kDigit,          State::kControl},
    {';',  ';',  Action::kSeparator,      State::kControl},
    {'=',  '=',  Action::kNone,           State::kControl},
    {'?',  '?',  Action::kNone,           State::kControl},
    {'"',  '"',  Action::kNone,           State::kDoubleQuoted},
    {'\'', '\'', Action::kNone,           State::kSingleQuoted},
};

// Inside a quoted string every byte is a parameter, up to the same quote.
constexpr TransitionRow kDoubleQuotedRows[] = {
    // first last  action                next
    {0x00, 0xFF, Action::kStringByte, State::kDoubleQuoted},
    {'"',  '"',  Action::kNone,       State::kControl},
};
constexpr TransitionRow kSingleQuotedRows[] = {
    // first last  action                next
    {0x00, 0xFF, Action::kStringByte, State::kSingleQuoted},
    {'\'', '\'', Action::kNone,       State::kControl},
};

template <std::size_t N>
constexpr void Apply(std::array<AnsiTransition, 256>& table, const TransitionRow (&rows)[N]) {
  for (const TransitionRow& row : rows) {
    for (int b = row.first; b <= row.last; ++b) table[b] = {row.action, row.next};
  }
}

constexpr AnsiTransitionTable BuildTransitions() {
  AnsiTransitionTable t{};
  Apply(t[static_cast<int>(State::kGround)], kGroundRows);
  Apply(t[static_cast<int>(State::kEscape)], kGroundRows);
  Apply(t[static_cast<int>(State::kEscape)], kEscapeRows);
  Apply(t[static_cast<int>(State::kControl)], kControlRows);
  for (const char* c = kAnsiCommandLetters; *c != '\0'; ++c) {
    t[static_cast<int>(State::kControl)][static_cast<std::uint8_t>(*c)] = {Action::kCommand,
                                                                           State::kGround};
  }
  Apply(t[static_cast<int>(State::kDoubleQuoted)], kDoubleQuotedRows);
  Apply(t[static_cast<int>(State::kSingleQuoted)], kSingleQuotedRows);
  return t;
}

// The glyph bytes of the ground state, for the run scan.
constexpr std::array<bool, 256> BuildPlainGlyphs() {
  std::array<bool, 256> plain{};
  const auto ground = BuildTransitions()[static_cast<int>(State::kGround)];
  for (int b = 0; b < 256; ++b) plain[b] = ground[b].action == Action::kGlyph;
  return plain;
}
constexpr std::array<bool, 256> kPlainGlyph = BuildPlainGlyphs();

// What one parameter of `m` does: attribute = (attribute AND keep) OR set.
struct AttributeChange {
  std::uint8_t keep;
  std::uint8_t set;
};

struct RenditionRow {
  std::uint8_t first;
  std::uint8_t last;
  AttributeChange change;
};

constexpr RenditionRow kRenditionRows[] = {
    // first last  keep  set
    {0,    255,  {0xFF, 0x00}},  // every value not named below: nothing
    {0,    0,    {0x00, 0x07}},  // attribute = 07h
    {1,    1,    {0xFF, 0x08}},  // bright foreground
    {4,    4,    {0xF8, 0x01}},  // foreground blue, bit 3 kept (MS-DOS's "underline")
    {5,    5,    {0xFF, 0x80}},  // blink
    {7,    7,    {0xF8, 0x70}},  // (attribute AND F8h) OR 70h: not a nibble swap
    {8,    8,    {0x88, 0x00}},  // attribute AND 88h
};

constexpr std::array<AttributeChange, 256> BuildRenditions() {
  std::array<AttributeChange, 256> table{};
  for (const RenditionRow& row : kRenditionRows) {
    for (int v = row.first; v <= row.last; ++v) table[v] = row.change;
  }
  for (int n = 0; n < 8; ++n) {
    table[30 + n] = {0xF8, kDosColourOfAnsi[n]};  // foreground, bit 3 kept
    table[40 + n] = {0x8F, static_cast<std::uint8_t>(kDosColourOfAnsi[n] << 4)};  // background, bit 7 kept
  }
  return table;
}
constexpr std::array<AttributeChange, 256> kRenditions = BuildRenditions();

// The ground bytes below 20h that are not glyphs, as a set of bits.
constexpr std::uint32_t BuildStops() {
  std::uint32_t stops = 0;
  for (int b = 0; b < 0x20; ++b) stops |= std::uint32_t{!kPlainGlyph[b]} << b;
  return stops;
}
constexpr std::uint32_t kStops = BuildStops();

// How many of the eight bytes of w are plain glyphs before the first that is
// not (8 for all).
constexpr int GlyphsInWord(std::uint64_t w) {
  for (std::uint64_t below = BelowBlank(w); below != 0; below &= below - 1) {
    const int i = FirstMarked(below);
    const std::uint64_t b = (w >> 8 * i) & 0xFF;
    if (b < 0x20 && (kStops >> b & 1) != 0) return i;
    // Otherwise a control byte shown as a glyph, such as 10h, or a blank
    // marked above it.
  }
  return 8;
}

// GlyphsInWord agrees with the table for every byte in every position among
// glyphs, control glyphs or blanks, and for every byte up to 20h just above
// a control glyph (whose borrow may mark it).
constexpr int GlyphsByTable(std::uint64_t w) {
  for (int i = 0; i < 8; ++i) {
    if (!kPlainGlyph[(w >> 8 * i) & 0xFF]) return i;
  }
  return 8;
}
static_assert([] {
  for (int b = 0; b < 256; ++b) {
    for (int at = 0; at < 8; ++at) {
      for (std::uint64_t filler : {kOnes * 'A', kOnes * 0x10, kOnes * ' '}) {
        const std::uint64_t w = WithByte(filler, at, b);
        if (GlyphsInWord(w) != GlyphsByTable(w)) return false;
      }
    }
  }
  return true;
}());
static_assert([] {
  for (int b1 = 0; b1 < 0x20; ++b1) {
    if (!kPlainGlyph[b1]) continue;
    for (int b2 = 0; b2 <= 0x20; ++b2) {
      for (int j = 1; j < 4; ++j) {
        const std::uint64_t w = WithByte(WithByte(kOnes * ' ', 0, b1), j, b2);
        if (GlyphsInWord(w) != GlyphsByTable(w)) return false;
      }
    }
  }
  return true;
}());

// n glyphs from `run` in `attribute` into the cells from `cell`, one cell
// after the other on one row: the one byte-wise store of glyphs.
inline void StoreGlyphs(std::uint8_t* cell, const std::uint8_t* run, std::size_t n,
                        std::uint8_t attribute) {
  for (std::size_t i = 0; i < n; ++i) {
    cell[2 * i] = run[i];
    cell[2 * i + 1] = attribute;
  }
}

// The cells of the first n of eight cells, as masks of the two 8-byte halves.
struct CellMask {
  std::uint64_t low;
  std::uint64_t high;
};
constexpr std::array<CellMask, 9> BuildCellMasks() {
  std::array<CellMask, 9> masks{};
  for (int n = 0; n <= 8; ++n) {
    for (int i = 0; i < n; ++i) {
      std::uint64_t& half = i < 4 ? masks[n].low : masks[n].high;
      half |= std::uint64_t{0xFFFF} << 16 * (i % 4);
    }
  }
  return masks;
}
constexpr std::array<CellMask, 9> kCellMasks = BuildCellMasks();

// StoreGlyphs for the first n bytes of w (n at most 8). The eight cells
// from `cell` are read, merged and written back whole, so that no branch
// depends on n: glyph runs in art are short and of every length. The cells
// past the n-th keep their values, even when they lie on the next row.
inline void StoreGlyphWord(std::uint8_t* cell, std::uint64_t w, int n, std::uint8_t attribute) {
  const std::uint64_t attributes = kOnes * attribute & 0xFF00FF00FF00FF00u;
  const std::uint64_t low = Spread(static_cast<std::uint32_t>(w)) | attributes;
  const std::uint64_t high = Spread(static_cast<std::uint32_t>(w >> 32)) | attributes;
  const CellMask m = kCellMasks[n];
  Store8(cell, (Load8(cell) & ~m.low) | (low & m.low));
  Store8(cell + 8, (Load8(cell + 8) & ~m.high) | (high & m.high));
}

// The end of the run of plain glyphs from p.
inline const std::uint8_t* GlyphRunEnd(const std::uint8_t* p, const std::uint8_t* end) {
  if constexpr (kWordAtATime) {
    for (; end - p >= 8; p += 8) {
      const int glyphs = GlyphsInWord(Load8(p));
      if (glyphs < 8) return p + glyphs;
    }
  }
  while (p < end && kPlainGlyph[*p]) ++p;
  return p;
}

// Four blank cells in `attribute`, as they lie in memory.
inline std::uint64_t FourBlanks(std::uint8_t attribute) {
  const std::uint8_t pair[2] = {' ', attribute};
  std::uint16_t one;
  std::memcpy(&one, pair, sizeof one);
  return std::uint64_t{one} * 0x0001000100010001u;
}

// Fills `cells` cells with blanks in `attribute`, four cells per store.
inline void Blank(std::uint8_t* cell, std::size_t cells, std::uint8_t attribute) {
  const std::uint64_t four = FourBlanks(attribute);
  std::uint8_t* const end = cell + 2 * cells;
  for (; end - cell >= 8; cell += 8) Store8(cell, four);
  for (; cell < end; cell += 2) std::memcpy(cell, &four, 2);
}

// Whether blanks in `attribute` are drawing: a background other than black
// (bit 7 too, a bright background in iCE colours). Blanks on black look like
// cells nothing drew, so an erase in black leaves its rows undrawn.
constexpr bool ShowsBlanks(std::uint8_t attribute) { return (attribute & 0xF0) != 0; }

// A whole row of blanks. A picture taller than the screen scrolls at every
// line, so the 80-column row's stores are unrolled: no loop exit to
// mispredict.
inline void BlankRow(std::uint8_t* row, int columns, std::uint8_t attribute) {
  if (columns != kColumns) {
    Blank(row, static_cast<std::size_t>(columns), attribute);
    return;
  }
  const std::uint64_t four = FourBlanks(attribute);
#pragma GCC unroll 20
  for (int i = 0; i < 2 * kColumns; i += 8) Store8(row + i, four);
}

// Eight bytes from p, up to the end; the bytes past it read as '0', a
// parameter byte, which no key ends in.
inline std::uint64_t LoadParameters(const std::uint8_t* p, const std::uint8_t* end) {
  if (end - p >= 8) return Load8(p);
  std::uint64_t w = kOnes * '0';
  std::memcpy(&w, p, static_cast<std::size_t>(end - p));
  return w;
}

// The memo key of the control sequence from q, the byte after ESC [: its
// bytes up to and with the first that is no parameter byte, zero-padded to
// 16, and how many they are. Where the first 16 are all parameter bytes (or
// the buffer ends first), the key is no sequence's: nothing is remembered
// under it, and its length is 0.
struct MemoKey {
  std::uint64_t bytes[2];
  int length;
};
inline MemoKey MemoKeyAt(const std::uint8_t* q, const std::uint8_t* end) {
  MemoKey key = {{LoadParameters(q, end), 0}, 0};
  std::uint64_t marks = NotParameter(key.bytes[0]);
  if (marks != 0) [[likely]] {
    key.bytes[0] &= UpToFirstMarked(marks);
    key.length = FirstMarked(marks) + 1;
  } else {
    key.bytes[1] = end - q > 8 ? LoadParameters(q + 8, end) : kOnes * '0';
    marks = NotParameter(key.bytes[1]);
    key.bytes[1] &= UpToFirstMarked(marks);
    key.length = marks == 0 ? 0 : 8 + FirstMarked(marks) + 1;
  }
  return key;
}

// A memo key's slot among 2^bits (Fibonacci hashing).
constexpr std::size_t Slot(std::uint64_t key, int bits) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> (64 - bits));
}

}  // namespace

constinit const AnsiTransitionTable kAnsiTransitions = BuildTransitions();

struct AnsiDriver::Screen {
  std::uint8_t* rows;    // row 0: the segment's video memory or a window in scratch_
  std::int16_t column;
  std::int16_t columns;  // the mode's width
  std::int8_t row;
  // The bottom-most row drawn on in this Write, -1 none: kept here, in a
  // register, and marked in the history (MarkDrawn) at the end, or when a
  // scroll takes it off the top.
  std::int8_t drawn;
  std::uint8_t attribute;
  bool wrap;
  int RowBytes() const { return 2 * columns; }
  std::uint8_t* Cell(int r, int c) const { return rows + r * RowBytes() + 2 * c; }
  void Drew(int r) { drawn = std::max<std::int8_t>(drawn, static_cast<std::int8_t>(r)); }
};

AnsiDriver::AnsiDriver(SegmentData& segment) : segment_(segment) {}

AnsiDriver::Screen AnsiDriver::Begin() {
  static_assert(sizeof(Screen) <= 16, "handed to the helpers in two registers");
  // Another program may have left any value in the cursor bytes; the driver
  // works on the screen, so the cursor is taken as the nearest cell on it.
  const auto columns = static_cast<std::int16_t>(ModeColumns(segment_.columns));
  Screen s{};
  s.rows = segment_.video;
  s.column = std::min<std::int16_t>(static_cast<std::int16_t>(segment_.cursor_column), columns - 1);
  s.columns = columns;
  s.row = static_cast<std::int8_t>(std::min<int>(segment_.cursor_row, kRows - 1));
  s.drawn = -1;
  s.attribute = segment_.ansi.attribute;
  s.wrap = segment_.ansi.wrap != 0;
  return s;
}

void AnsiDriver::End(const Screen& s) {
  if (s.drawn >= 0) MarkDrawn(segment_.history, s.drawn, s.columns);
  if (s.rows != segment_.video) std::memcpy(segment_.video, s.rows, static_cast<std::size_t>(kRows * s.RowBytes()));
  segment_.cursor_row = static_cast<std::uint8_t>(s.row);
  segment_.cursor_column = static_cast<std::uint16_t>(s.column);
  segment_.ansi.attribute = s.attribute;
  segment_.ansi.wrap = s.wrap ? 1 : 0;
}

// Row 0 goes into the history, rows 1-24 move up one, the new row 24 is
// blanks in the current attribute.
// The first scroll of a Write moves the screen into the scratch buffer; from
// then on a scroll slides the window down one row, and only when the window
// reaches the end of the buffer is it moved back to the start.
AnsiDriver::Screen AnsiDriver::Scroll(Screen s) {
  // The drawn row moves up with the others.
  if (s.drawn == 0) MarkDrawn(segment_.history, 0, s.columns);
  s.drawn = static_cast<std::int8_t>(s.drawn - (s.drawn >= 0));
  AddHistoryRow(segment_.history, s.rows, s.columns);
  std::uint8_t* const scratch = scratch_.data();
  const int row_bytes = s.RowBytes();
  const auto screen_bytes = static_cast<std::size_t>(kRows * row_bytes);
  if (s.rows == segment_.video) {
    std::memcpy(scratch, s.rows, screen_bytes);
    s.rows = scratch;
  } else if (s.rows + (kRows + 1) * row_bytes > scratch + kScratchRows * row_bytes) {
    // Within kScratchRows rows of the mode: a narrow mode's window stays in
    // as few cache lines as before.
    std::memmove(scratch, s.rows, screen_bytes);
    s.rows = scratch;
  }
  s.rows += row_bytes;
  BlankRow(s.Cell(kRows - 1, 0), s.columns, s.attribute);
  return s;
}

// Row + 1, or a scroll on row 24.
inline void AnsiDriver::LineFeed(Screen& s) {
  if (s.row == kRows - 1) {
    s = Scroll(s);
  } else {
    ++s.row;
  }
}

// A run of glyphs: each goes into the cell at the cursor with the current
// attribute, and the column goes up by one. Past the mode's last column the
// cursor wraps at once (wrap on) or stays on the last column, whose cell the
// next glyph overwrites.
AnsiDriver::Screen AnsiDriver::PutGlyphs(Screen s, const std::uint8_t* run, std::size_t n) {
  const std::uint8_t attribute = s.attribute;
  while (n > 0) {
    const std::size_t room = static_cast<std::size_t>(s.columns - s.column);
    const std::size_t k = std::min(n, room);
    StoreGlyphs(s.Cell(s.row, s.column), run, k, attribute);
    if (k > 0) s.Drew(s.row);
    s.column = static_cast<std::int16_t>(s.column + k);
    run += k;
    n -= k;
    if (s.column < s.columns) break;
    if (!s.wrap) {
      s.column = static_cast<std::int16_t>(s.columns - 1);
      if (n > 0) StoreGlyphs(s.Cell(s.row, s.column), run + n - 1, 1, attribute);
      break;
    }
    s.column = 0;
    LineFeed(s);
  }
  return s;
}

void AnsiDriver::StartParameter(std::uint8_t value) {
  // At most 256 parameters are kept; further ones overwrite the last.
  if (parameter_count_ < kMaxAnsiParameters) ++parameter_count_;
  parameters_[parameter_count_ - 1] = value;
}

// What the command letter does with the parameters read.
AnsiDriver::Effect AnsiDriver::EffectOf(std::uint8_t command) const {
  Effect e;
  const std::uint8_t n = parameters_[0];
  // For the moves 0 counts as 1; a move beyond the screen's size stops at
  // its edge all the same.
  const int count = n == 0 ? 1 : n;
  // Columns are taken to the mode's edge where the effect is carried out:
  // a remembered effect serves every width.
  const auto rows = static_cast<std::int8_t>(std::min(count, kRows - 1));
  const auto columns = static_cast<std::int16_t>(count);
  switch (command) {
    case 'm':
      // Each parameter in turn, folded into one (AND keep) OR set.
      for (std::size_t i = 0; i < parameter_count_; ++i) {
        const AttributeChange c = kRenditions[parameters_[i]];
        e.keep &= c.keep;
        e.set = static_cast<std::uint8_t>((e.set & c.keep) | c.set);
        // ANSI.SYS reads r, g and b as renditions of their own, as here;
        // the picture is told to have colours it cannot show.
        if ((parameters_[i] == 38 || parameters_[i] == 48) && i + 1 < parameter_count_ && parameters_[i + 1] == 2) {
          e.kind = EffectKind::kDeepColour;
        }
      }
      break;
    case 'A': e = {.kind = EffectKind::kMove, .row = static_cast<std::int8_t>(-rows)}; break;
    case 'B': e = {.kind = EffectKind::kMove, .row = rows}; break;
    case 'C': e = {.kind = EffectKind::kMove, .column = columns}; break;
    case 'D': e = {.kind = EffectKind::kMove, .column = static_cast<std::int16_t>(-columns)}; break;
    case 'H':
    case 'f': {
      const std::uint8_t second = parameter_count_ > 1 ? parameters_[1] : 0;
      const int column = second == 0 ? 1 : second;
      if (count > kRows) break;  // the whole sequence does nothing
      e = {.kind = EffectKind::kPlace, .row = static_cast<std::int8_t>(count - 1),
           .column = static_cast<std::int16_t>(column - 1)};
      break;
    }
    case 'J': e.kind = EffectKind::kEraseScreen; break;
    case 'K': e.kind = EffectKind::kEraseRow; break;
    case 's': e.kind = EffectKind::kSaveCursor; break;
    case 'u': e.kind = EffectKind::kRestoreCursor; break;
    case 'h':
    case 'l':
      if (n == 7) {
        e = {.kind = EffectKind::kWrap, .byte = command == 'h'};
      } else if (n <= 6 || (n >= 13 && n <= 19)) {
        e.kind = EffectKind::kVideoMode;
      }
      break;
    default: break;  // n (no console input is read), p, R, q: consumed
  }
  return e;
}

// One byte through the transition table: the parameters it changes, and
// what it does to the screen.
[[gnu::always_inline]] inline AnsiDriver::Effect AnsiDriver::Step(State& state, std::uint8_t b) {
  const AnsiTransition t = kAnsiTransitions[static_cast<int>(state)][b];
  const State from = state;
  state = t.next;
  switch (t.action) {
    case Action::kGlyph:
      // r;g;b as a background (0) or foreground (1) ended by t: no letter
      // DOS knows, so its t is a glyph, and the picture has 24-bit colours.
      if (b == 't' && from == State::kControl && parameter_count_ == 4 && parameters_[0] <= 1) {
        return {.kind = EffectKind::kDeepColourGlyph, .byte = b};
      }
      return {.kind = EffectKind::kGlyph, .byte = b};
    case Action::kCarriageReturn: return {.kind = EffectKind::kCarriageReturn};
    case Action::kLineFeed: return {.kind = EffectKind::kLineFeed};
    case Action::kBackspace: return {.kind = EffectKind::kBackspace};
    case Action::kBell: return {.kind = EffectKind::kBell};
    case Action::kNone: break;
    case Action::kEnterControl:
      parameter_count_ = 1;
      parameters_[0] = 0;
      parameter_empty_ = true;
      break;
    case Action::kDigit:
      parameters_[parameter_count_ - 1] =
          static_cast<std::uint8_t>(parameters_[parameter_count_ - 1] * 10 + (b - '0'));
      parameter_empty_ = false;
      break;
    case Action::kSeparator:
      StartParameter(0);
      parameter_empty_ = true;
      break;
    case Action::kStringByte:
      // Each byte of the string is a parameter of its own; the first one
      // fills a parameter that nothing has started yet ("0;68;"dir";13p").
      if (parameter_empty_) {
        parameters_[parameter_count_ - 1] = b;
      } else {
        StartParameter(b);
      }
      parameter_empty_ = false;
      break;
    case Action::kCommand: return EffectOf(b);
  }
  return {};
}

// The one place where an effect reaches the screen. Forced into its callers
// in Write's loop: out of line, the screen it takes by reference would live
// in memory (see Screen).
[[gnu::always_inline]] inline void AnsiDriver::ApplyEffect(Screen& s, const Effect& e) {
  s.attribute = static_cast<std::uint8_t>((s.attribute & e.keep) | e.set);
  switch (e.kind) {
    case EffectKind::kAttribute: break;
    case EffectKind::kDeepColour: segment_.ansi.deep_colour = 1; break;
    case EffectKind::kDeepColourGlyph:
      segment_.ansi.deep_colour = 1;
      s = PutGlyphs(s, &e.byte, 1);
      break;
    case EffectKind::kGlyph: s = PutGlyphs(s, &e.byte, 1); break;
    case EffectKind::kCarriageReturn: s.column = 0; break;
    case EffectKind::kLineFeed: LineFeed(s); break;
    case EffectKind::kBackspace:
      if (s.column > 0) --s.column;
      break;
    case EffectKind::kBell:
      NoteBell(segment_.terminal);
      break;
    case EffectKind::kMove:
      s.row = static_cast<std::int16_t>(std::clamp(s.row + e.row, 0, kRows - 1));
      s.column = static_cast<std::int16_t>(std::clamp(s.column + e.column, 0, s.columns - 1));
      break;
    case EffectKind::kPlace:
      s.row = e.row;
      s.column = std::min<std::int16_t>(e.column, static_cast<std::int16_t>(s.columns - 1));
      break;
    case EffectKind::kEraseScreen:
    case EffectKind::kVideoMode:
      // A video mode leaves the screen's size and the current attribute as
      // they were, but blanks it in 07h.
      Blank(s.rows, static_cast<std::size_t>(kRows * s.columns), e.kind == EffectKind::kEraseScreen ? s.attribute : 0x07);
      if (e.kind == EffectKind::kEraseScreen && ShowsBlanks(s.attribute)) s.Drew(kRows - 1);
      s.row = 0;
      s.column = 0;
      break;
    case EffectKind::kEraseRow:
      Blank(s.Cell(s.row, s.column), static_cast<std::size_t>(s.columns - s.column), s.attribute);
      if (ShowsBlanks(s.attribute)) s.Drew(s.row);
      break;
    case EffectKind::kSaveCursor:
      segment_.ansi.saved_row = static_cast<std::uint8_t>(s.row);
      segment_.ansi.saved_column = static_cast<std::uint16_t>(s.column);
      break;
    case EffectKind::kRestoreCursor:
      s.row = std::min<std::int16_t>(segment_.ansi.saved_row, kRows - 1);
      s.column = static_cast<std::int16_t>(std::min<int>(segment_.ansi.saved_column, s.columns - 1));
      break;
    case EffectKind::kWrap: s.wrap = e.byte != 0; break;
  }
}

// Glyphs from p in the ground state, up to the first byte that is none:
// eight at a time while they end before the row does and the eight cells
// from the cursor are on the screen (or, on row 24, in the scratch buffer),
// else the run whole.
[[gnu::always_inline]] inline const std::uint8_t* AnsiDriver::Glyphs(Screen& s,
                                                                     const std::uint8_t* p,
                                                                     const std::uint8_t* end) {
  // The words stay on one row, marked once for all of them.
  const std::uint8_t* const first = p;
  while (kWordAtATime && end - p >= 8 &&
         (s.row < kRows - 1 || s.column <= s.columns - 8 || s.rows != segment_.video)) {
    const std::uint64_t w = Load8(p);
    const int glyphs = GlyphsInWord(w);
    if (glyphs >= s.columns - s.column) break;
    StoreGlyphWord(s.Cell(s.row, s.column), w, glyphs, s.attribute);
    s.column = static_cast<std::int16_t>(s.column + glyphs);
    p += glyphs;
    if (glyphs < 8) {
      if (p != first) s.Drew(s.row);
      return p;
    }
  }
  if (p != first) s.Drew(s.row);
  const std::uint8_t* const run = p;
  p = GlyphRunEnd(p, end);
  s = PutGlyphs(s, run, static_cast<std::size_t>(p - run));
  return p;
}

// The fast path from p in the ground state: runs of glyphs, and control
// sequences that lie whole in the buffer, are nearly all of ANSI art.
// Returns the end, or the first byte left to the table: CR, LF, BS, BEL, or
// an ESC at the end of the buffer or before a byte other than '['; or the
// end, with `state` inside a control sequence that goes on past it.
[[gnu::always_inline]] inline const std::uint8_t* AnsiDriver::FastPath(Screen& s,
                                                                       const std::uint8_t* p,
                                                                       const std::uint8_t* end,
                                                                       State& state) {
  constexpr int kBits = std::countr_zero(std::tuple_size_v<decltype(memo_)>);
  for (;;) {
    p = Glyphs(s, p, end);
    if (!kWordAtATime || p == end || *p != kEsc || end - p < 2 || p[1] != '[') return p;
    const std::uint8_t* const q = p + 2;
    const MemoKey key = MemoKeyAt(q, end);
    Memo& memo = memo_[Slot(key.bytes[0] ^ std::rotl(key.bytes[1], 29), kBits)];
    if (memo.key[0] == key.bytes[0] && memo.key[1] == key.bytes[1]) {
      // An SGR, most sequences by far, only changes the attribute: tested
      // for first, it leaves the switch of effects to the other few.
      if (memo.effect.kind == EffectKind::kAttribute) {
        s.attribute = static_cast<std::uint8_t>((s.attribute & memo.effect.keep) | memo.effect.set);
      } else {
        ApplyEffect(s, memo.effect);
      }
      p = q + key.length;
      continue;
    }
    // Not seen before: the table reads it, up to its end or the buffer's.
    // It is remembered only where the table's reading ended on the key's
    // last byte, so the memo holds what the table's rows say, whatever they
    // say.
    Effect e;
    do {
      e = Step(state, *p++);
    } while (state != State::kGround && p != end);
    ApplyEffect(s, e);
    if (state != State::kGround) return p;
    if (p - q == key.length) memo = {{key.bytes[0], key.bytes[1]}, e};
  }
}

void AnsiDriver::Write(const std::uint8_t* bytes, std::size_t n) {
  Screen s = Begin();
  const std::uint8_t* p = bytes;
  const std::uint8_t* const end = bytes + n;
  State state = state_;
  while (p < end) {
    if (state == State::kGround) {
      p = FastPath(s, p, end, state);
      if (p == end) break;
    }
    ApplyEffect(s, Step(state, *p++));
  }
  state_ = state;
  End(s);
}

}  // namespace machine
