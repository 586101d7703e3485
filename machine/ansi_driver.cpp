// The ANSI driver of shared/ansi-driver.md: a transition table and a small
// loop. See ansi_driver.h for the conventions.
#include "machine/ansi_driver.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace machine {
namespace {

using State = AnsiParserState;
using Action = AnsiAction;

constexpr int kRowBytes = 2 * kColumns;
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

constexpr bool IsDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }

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

// Eight bytes at a time (SWAR): each helper sets the high bit of every byte
// of the word that has the property, exactly (no borrow crosses a byte).
constexpr bool kSwar = std::endian::native == std::endian::little;
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHigh = 0x8080808080808080u;

inline std::uint64_t Load8(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Bytes below 20h: the only ones that can end a run of glyphs.
constexpr std::uint64_t BelowBlank(std::uint64_t w) {
  return ~(((w & ~kHigh) + kOnes * 0x60) | w) & kHigh;
}

// Bytes other than the digits and ';'.
constexpr std::uint64_t NotParameter(std::uint64_t w) {
  const std::uint64_t y = w ^ (kOnes * '0');             // digits 0-9, ':' 0Ah, ';' 0Bh
  const std::uint64_t above_semicolon = (((y | kHigh) - kOnes * 0x0C) | y) & kHigh;
  const std::uint64_t z = y ^ (kOnes * 0x0A);            // ':' becomes 0
  const std::uint64_t colon = ~(((z | kHigh) - kOnes) | z) & kHigh;
  return above_semicolon | colon;
}

constexpr int FirstMarked(std::uint64_t mask) { return std::countr_zero(mask) >> 3; }

static_assert(BelowBlank(0x2041'1B7F'0D20'FF1F) == 0x0000'8000'8000'0080);
static_assert(NotParameter(0x6D34'3B30'3A2F'3930) == 0x8000'0000'8080'0000);

// Bytes equal to c.
constexpr std::uint64_t Equal(std::uint64_t w, std::uint8_t c) {
  const std::uint64_t z = w ^ (kOnes * c);
  return ~(((z & ~kHigh) + ~kHigh) | z) & kHigh;
}

// The bytes that end a run of glyphs: the ones with a ground row of their own.
constexpr std::uint64_t NotPlain(std::uint64_t w) {
  return BelowBlank(w) & (Equal(w, 0x1B) | Equal(w, 0x0D) | Equal(w, 0x0A) | Equal(w, 0x08) |
                          Equal(w, 0x07));
}

// The SWAR test agrees with the table for every byte in every position.
static_assert([] {
  for (int b = 0; b < 256; ++b) {
    for (int at = 0; at < 8; ++at) {
      const std::uint64_t w = (kOnes * 'A' & ~(std::uint64_t{0xFF} << 8 * at)) |
                              std::uint64_t(b) << 8 * at;
      if ((NotPlain(w) != 0) == kPlainGlyph[b]) return false;
      if ((NotPlain(w) != 0) && FirstMarked(NotPlain(w)) != at) return false;
    }
  }
  return true;
}());

// The end of the run of plain glyphs from p.
inline const std::uint8_t* GlyphRunEnd(const std::uint8_t* p, const std::uint8_t* end) {
  if constexpr (kSwar) {
    while (end - p >= 8) {
      const std::uint64_t below = BelowBlank(Load8(p));
      if (below == 0) {
        p += 8;
        continue;
      }
      p += FirstMarked(below);
      if (!kPlainGlyph[*p]) return p;
      ++p;  // a control byte shown as a glyph, such as 10h
    }
  }
  while (p < end && kPlainGlyph[*p]) ++p;
  return p;
}

// Fills `cells` cells with blanks in `attribute`, four cells per store.
inline void Blank(std::uint8_t* cell, std::size_t cells, std::uint8_t attribute) {
  const std::uint8_t pair[2] = {' ', attribute};
  std::uint16_t one;
  std::memcpy(&one, pair, sizeof one);
  const std::uint64_t four = std::uint64_t{one} * 0x0001000100010001u;
  std::uint8_t* const end = cell + 2 * cells;
  for (; end - cell >= 8; cell += 8) std::memcpy(cell, &four, sizeof four);
  for (; cell < end; cell += 2) std::memcpy(cell, &one, sizeof one);
}

}  // namespace

constinit const AnsiTransitionTable kAnsiTransitions = BuildTransitions();

struct AnsiDriver::Screen {
  std::uint8_t* rows;  // row 0: the segment's video memory or a window in scratch_
  int row;
  int column;
  std::uint8_t attribute;
  bool wrap;
  std::uint8_t* Cell(int r, int c) const { return rows + r * kRowBytes + 2 * c; }
};

AnsiDriver::AnsiDriver(SegmentData& segment) : segment_(segment) {}

AnsiDriver::Screen AnsiDriver::Begin() {
  // Another program may have left any value in the cursor bytes; the driver
  // works on the screen, so the cursor is taken as the nearest cell on it.
  return Screen{segment_.video, std::min<int>(segment_.cursor_row, kRows - 1),
                std::min<int>(segment_.cursor_column, kColumns - 1), segment_.ansi.attribute,
                segment_.ansi.wrap != 0};
}

void AnsiDriver::End(const Screen& s) {
  if (s.rows != segment_.video) std::memcpy(segment_.video, s.rows, kVideoBytes);
  segment_.cursor_row = static_cast<std::uint8_t>(s.row);
  segment_.cursor_column = static_cast<std::uint8_t>(s.column);
  segment_.ansi.attribute = s.attribute;
  segment_.ansi.wrap = s.wrap ? 1 : 0;
}

// Rows 1-24 move up one, the new row 24 is blanks in the current attribute.
// The first scroll of a Write moves the screen into the scratch buffer; from
// then on a scroll slides the window down one row, and only when the window
// reaches the end of the buffer is it moved back to the start.
void AnsiDriver::Scroll(Screen& s) {
  std::uint8_t* const scratch = scratch_.data();
  if (s.rows == segment_.video) {
    std::memcpy(scratch, s.rows, kVideoBytes);
    s.rows = scratch;
  } else if (s.rows + (kRows + 1) * kRowBytes > scratch + scratch_.size()) {
    std::memmove(scratch, s.rows, kVideoBytes);
    s.rows = scratch;
  }
  s.rows += kRowBytes;
  Blank(s.Cell(kRows - 1, 0), kColumns, s.attribute);
}

void AnsiDriver::LineFeed(Screen& s) {
  if (s.row == kRows - 1) {
    Scroll(s);
  } else {
    ++s.row;
  }
}

// A run of glyphs: each goes into the cell at the cursor with the current
// attribute, and the column goes up by one. At column 80 the cursor wraps at
// once (wrap on) or stays on column 79, whose cell the next glyph overwrites.
void AnsiDriver::PutGlyphs(Screen& s, const std::uint8_t* run, std::size_t n) {
  const std::uint8_t attribute = s.attribute;
  if (n < static_cast<std::size_t>(kColumns - s.column)) {
    // The common case: the run ends before the end of the row.
    std::uint8_t* cell = s.Cell(s.row, s.column);
    for (std::size_t i = 0; i < n; ++i) {
      cell[2 * i] = run[i];
      cell[2 * i + 1] = attribute;
    }
    s.column += static_cast<int>(n);
    return;
  }
  while (n > 0) {
    const std::size_t room = static_cast<std::size_t>(kColumns - s.column);
    const std::size_t k = std::min(n, room);
    std::uint8_t* cell = s.Cell(s.row, s.column);
    for (std::size_t i = 0; i < k; ++i) {
      cell[2 * i] = run[i];
      cell[2 * i + 1] = attribute;
    }
    s.column += static_cast<int>(k);
    run += k;
    n -= k;
    if (s.column < kColumns) return;
    if (!s.wrap) {
      s.column = kColumns - 1;
      if (n > 0) {
        cell = s.Cell(s.row, kColumns - 1);
        cell[0] = run[n - 1];
        cell[1] = attribute;
      }
      return;
    }
    s.column = 0;
    LineFeed(s);
  }
}

void AnsiDriver::StartParameter(std::uint8_t value) {
  // At most 256 parameters are kept; further ones overwrite the last.
  if (parameter_count_ < kMaxAnsiParameters) ++parameter_count_;
  parameters_[parameter_count_ - 1] = value;
}

void AnsiDriver::SelectGraphicRendition(Screen& s) const {
  std::uint8_t a = s.attribute;
  for (std::size_t i = 0; i < parameter_count_; ++i) {
    const AttributeChange c = kRenditions[parameters_[i]];
    a = static_cast<std::uint8_t>((a & c.keep) | c.set);
  }
  s.attribute = a;
}

void AnsiDriver::Execute(Screen& s, std::uint8_t command) {
  const std::uint8_t n = parameters_[0];
  const int moves = n == 0 ? 1 : n;  // for the moves, 0 counts as 1
  switch (command) {
    case 'A': s.row = std::max(s.row - moves, 0); break;
    case 'B': s.row = std::min(s.row + moves, kRows - 1); break;
    case 'C': s.column = std::min(s.column + moves, kColumns - 1); break;
    case 'D': s.column = std::max(s.column - moves, 0); break;
    case 'H':
    case 'f': {
      const int r = n == 0 ? 1 : n;
      const std::uint8_t second = parameter_count_ > 1 ? parameters_[1] : 0;
      const int c = second == 0 ? 1 : std::min<int>(second, kColumns);
      if (r > kRows) break;  // the whole sequence does nothing
      s.row = r - 1;
      s.column = c - 1;
      break;
    }
    case 'J':
      Blank(s.rows, kCells, s.attribute);
      s.row = 0;
      s.column = 0;
      break;
    case 'K':
      Blank(s.Cell(s.row, s.column), static_cast<std::size_t>(kColumns - s.column), s.attribute);
      break;
    case 's':
      segment_.ansi.saved_row = static_cast<std::uint8_t>(s.row);
      segment_.ansi.saved_column = static_cast<std::uint8_t>(s.column);
      break;
    case 'u':
      s.row = std::min<int>(segment_.ansi.saved_row, kRows - 1);
      s.column = std::min<int>(segment_.ansi.saved_column, kColumns - 1);
      break;
    case 'm': SelectGraphicRendition(s); break;
    case 'h':
    case 'l':
      if (n == 7) {
        s.wrap = command == 'h';
      } else if (n <= 6 || (n >= 13 && n <= 19)) {
        // A video mode: the screen is cleared in 07h and the cursor homed;
        // it stays 80x25 and the current attribute is kept.
        Blank(s.rows, kCells, 0x07);
        s.row = 0;
        s.column = 0;
      }
      break;
    default: break;  // n (no console input is read), p, R, q: consumed
  }
}

// A control sequence whose parameters and command letter are all in the
// buffer, from the byte after ESC [: the most common thing in ANSI art after
// glyphs, read here without a trip through the table per byte. Returns where
// it stopped; anything but digits, ';' and a command letter is left for the
// table (with the state kControl).
const std::uint8_t* AnsiDriver::ControlSequence(Screen& s, const std::uint8_t* p,
                                                const std::uint8_t* end, State& state) {
  if constexpr (kSwar) {
    // Art repeats a few colour sequences thousands of times: an `m` sequence
    // of up to 8 bytes is looked up by its bytes, and read only when new.
    if (end - p >= 8) {
      const std::uint64_t w = Load8(p);
      const std::uint64_t other = NotParameter(w);
      const int i = FirstMarked(other | (std::uint64_t{1} << 63));
      if (p[i] == 'm') {
        const std::uint64_t key = i == 7 ? w : w & ((std::uint64_t{1} << (8 * (i + 1))) - 1);
        RenditionMemo& memo = renditions_[(key * 0x9E3779B97F4A7C15u) >> 54];
        if (memo.key != key) {
          ParameterRun(p, p + i);
          std::uint8_t keep = 0xFF, set = 0x00;
          for (std::size_t k = 0; k < parameter_count_; ++k) {
            const AttributeChange c = kRenditions[parameters_[k]];
            keep &= c.keep;
            set = static_cast<std::uint8_t>((set & c.keep) | c.set);
          }
          memo = {key, keep, set};
        }
        s.attribute = static_cast<std::uint8_t>((s.attribute & memo.keep) | memo.set);
        state = State::kGround;
        return p + i + 1;
      }
    }
  }
  p = ParameterRun(p, end);
  state = State::kControl;
  if (p < end && kAnsiTransitions[static_cast<int>(State::kControl)][*p].action == Action::kCommand) {
    state = State::kGround;
    Execute(s, *p);
    ++p;
  }
  return p;
}

// Reads digits and ';' from p as the parameters of a new control sequence;
// returns the first other byte.
const std::uint8_t* AnsiDriver::ParameterRun(const std::uint8_t* p, const std::uint8_t* end) {
  std::size_t count = 1;
  std::uint8_t value = 0;
  bool empty = true;
  for (; p < end; ++p) {
    const std::uint8_t b = *p;
    if (IsDigit(b)) {
      value = static_cast<std::uint8_t>(value * 10 + (b - '0'));
      empty = false;
    } else if (b == ';') {
      parameters_[count - 1] = value;
      if (count < kMaxAnsiParameters) ++count;
      value = 0;
      empty = true;
    } else {
      break;
    }
  }
  parameters_[count - 1] = value;
  parameter_count_ = count;
  parameter_empty_ = empty;
  return p;
}

void AnsiDriver::Write(const std::uint8_t* bytes, std::size_t n) {
  Screen s = Begin();
  const std::uint8_t* p = bytes;
  const std::uint8_t* const end = bytes + n;
  State state = state_;
  while (p < end) {
    if (state == State::kGround) {
      // Plain glyphs are by far the most common bytes: take them as a run.
      const std::uint8_t* run = p;
      p = GlyphRunEnd(p, end);
      if (p != run) {
        const std::size_t glyphs = static_cast<std::size_t>(p - run);
        if (glyphs < static_cast<std::size_t>(kColumns - s.column)) {
          // The run ends before the end of the row (PutGlyphs' first case, here
          // so that the commonest path has no call).
          std::uint8_t* cell = s.Cell(s.row, s.column);
          const std::uint8_t attribute = s.attribute;
          for (std::size_t i = 0; i < glyphs; ++i) {
            cell[2 * i] = run[i];
            cell[2 * i + 1] = attribute;
          }
          s.column += static_cast<int>(glyphs);
        } else {
          PutGlyphs(s, run, glyphs);
        }
        if (p == end) break;
      }
      if (*p == kEsc && end - p >= 2 && p[1] == '[') {
        p = ControlSequence(s, p + 2, end, state);
        continue;
      }
    } else if (state == State::kControl) {
      // Parameter digits are the next most common.
      std::uint8_t& value = parameters_[parameter_count_ - 1];
      const std::uint8_t* digits = p;
      while (p < end && IsDigit(*p)) {
        value = static_cast<std::uint8_t>(value * 10 + (*p - '0'));
        ++p;
      }
      if (p != digits) {
        parameter_empty_ = false;
        if (p == end) break;
      }
    }
    const std::uint8_t b = *p++;
    const AnsiTransition t = kAnsiTransitions[static_cast<int>(state)][b];
    state = t.next;
    switch (t.action) {
      case Action::kGlyph: PutGlyphs(s, &b, 1); break;
      case Action::kCarriageReturn: s.column = 0; break;
      case Action::kLineFeed: LineFeed(s); break;
      case Action::kBackspace:
        if (s.column > 0) --s.column;
        break;
      case Action::kBell:
        if (segment_.terminal.bell_pending < 0xFF) ++segment_.terminal.bell_pending;
        break;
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
      case Action::kCommand: Execute(s, b); break;
    }
  }
  state_ = state;
  End(s);
}

}  // namespace machine
