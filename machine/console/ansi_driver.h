// The ANSI console driver: what a byte that reaches the driver does to the
// screen of the console segment (docs/ansi-driver.md, "The driver").
//
// Coordinates are (row, column) from 0 at the top-left cell, rows 0-24 and
// columns 0 to the mode's last (79 in the console's own mode). The driver's
// resident state (attribute, wrap flag, saved cursor) and the cursor live in the segment, so that they last from one
// program of the session to the next as a resident driver's state does; the
// parser's own state (inside an escape sequence or not, the parameters) lives
// in this object and lasts for the writes of one program.
//
// The bytes given to Write have already passed the DOS console output layer
// (console_device.h): TAB never reaches the driver, and a 09h given here
// directly is written as its glyph like any other byte the rules do not name.
//
// The parser is a transition table (kAnsiTransitions: state x byte -> action
// and next state) and a small loop, as tmux's input.c is. Whatever a byte or
// a control sequence does to the screen is an Effect, worked out once and
// carried out by ApplyEffect, the one place where the screen changes. The
// table step (Step) gives the effect of one byte; in front of it the fast
// path (FastPath) writes runs of glyphs eight bytes at a time and takes a
// control sequence that lies whole in the buffer from a memo of the effects
// of the sequences seen before, keyed by their bytes. A picture taller than
// the screen scrolls in a window that slides over a scratch buffer, so a
// scroll costs one blank row instead of a 3,840-byte move; the segment's
// video memory is exact again before every Write returns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "machine/session/console_segment.h"

namespace machine {

// Where the parser stands between two bytes.
enum class AnsiParserState : std::uint8_t {
  kGround,   // outside an escape sequence
  kEscape,   // after ESC, waiting for '['
  kControl,  // inside ESC [ ... , reading parameters
  kDoubleQuoted,  // inside a "string" of a control sequence
  kSingleQuoted,  // inside a 'string' of a control sequence
};

// What a byte does in a given parser state.
enum class AnsiAction : std::uint8_t {
  kGlyph,           // written as a glyph with the current attribute
  kCarriageReturn,  // column 0
  kLineFeed,        // row + 1, scrolling on row 24
  kBackspace,       // column - 1, not below 0
  kBell,            // a beep for the terminal
  kNone,            // only the state changes (ESC, ESC ESC, '=', '?', quotes)
  kEnterControl,    // ESC [ : one parameter, 0
  kDigit,           // current parameter = parameter * 10 + digit, mod 256
  kSeparator,       // ';': a new parameter, 0
  kStringByte,      // a byte of a quoted string: a parameter of its own
  kCommand,         // a command letter: carried out, the sequence ends
};

struct AnsiTransition {
  AnsiAction action;
  AnsiParserState next;
};

inline constexpr int kAnsiParserStates = 5;
inline constexpr std::size_t kMaxAnsiParameters = 256;

// The command letters of a control sequence.
inline constexpr char kAnsiCommandLetters[] = "ABCDHfJKsumhlnpRq";

// The transition table, built from the rows in ansi_driver.cpp.
using AnsiTransitionTable = std::array<std::array<AnsiTransition, 256>, kAnsiParserStates>;
extern const AnsiTransitionTable kAnsiTransitions;

class AnsiDriver {
 public:
  explicit AnsiDriver(SegmentData& segment);
  AnsiDriver(const AnsiDriver&) = delete;
  AnsiDriver& operator=(const AnsiDriver&) = delete;

  // Carries the bytes out in order. Afterwards video memory, the cursor and
  // the resident state in the segment are exact.
  void Write(const std::uint8_t* bytes, std::size_t n);

  // The parser's state, for tests.
  AnsiParserState parser_state() const { return state_; }
  std::size_t parameter_count() const { return parameter_count_; }
  std::uint8_t parameter(std::size_t i) const { return parameters_[i]; }

 private:
  // The working copy of the segment's cursor and screen during one Write.
  // The helpers that stay out of line take it by value and hand it back (it
  // fits in two registers): a reference would make it addressable, and then
  // every cell store, a byte store that may alias anything, would make the
  // loop reload the cursor from memory.
  struct Screen;

  // What a byte or a control sequence does to the screen. The attribute
  // change is part of every effect and comes first (none when keep is FFh
  // and set 0): an SGR, the commonest sequence, is nothing else.
  enum class EffectKind : std::uint8_t {
    kAttribute,       // only the attribute: m, n, p, R, q, the parser's bytes
    kGlyph,           // `byte` is drawn as a glyph
    kCarriageReturn,  // column 0
    kLineFeed,        // row + 1, scrolling on row 24
    kBackspace,       // column - 1, not below 0
    kBell,            // a beep for the terminal
    kMove,            // by (row, column), not beyond the screen's edges
    kPlace,           // to (row, column)
    kEraseScreen,     // J: blanks in the current attribute, cursor home
    kEraseRow,        // K: blanks from the cursor to the end of its row
    kSaveCursor,      // s
    kRestoreCursor,   // u
    kWrap,            // h 7 / l 7: wrap on when `byte` is 1, off when 0
    kVideoMode,       // h / l with a video mode: blanks in 07h, cursor home
    kDeepColour,      // an m that asks for 24-bit colour (38;2 or 48;2): as kAttribute, and the segment told the
                      // picture has colours no text mode holds
    kDeepColourGlyph,  // a t after four parameters, the first 0 or 1 (r;g;b): as kGlyph, and the segment told so
  };
  struct Effect {
    EffectKind kind = EffectKind::kAttribute;
    std::uint8_t keep = 0xFF;
    std::uint8_t set = 0x00;
    std::int8_t row = 0;
    std::uint8_t byte = 0;
    std::int16_t column = 0;  // taken to the mode's edge when carried out
  };

  // The effects of control sequences seen before, by their bytes after ESC [
  // up to and with the one that ends them, zero-padded: art repeats a few
  // sequences thousands of times. A key holds up to 16 bytes; the key of an
  // empty slot is all FFh, which no key looked up is: FFh is no parameter
  // byte, so it would end a key at once.
  struct Memo {
    std::uint64_t key[2] = {~std::uint64_t{0}, ~std::uint64_t{0}};
    Effect effect;
  };

  Screen Begin();
  const std::uint8_t* FastPath(Screen& s, const std::uint8_t* p, const std::uint8_t* end,
                               AnsiParserState& state);
  const std::uint8_t* Glyphs(Screen& s, const std::uint8_t* p, const std::uint8_t* end);
  Effect Step(AnsiParserState& state, std::uint8_t b);
  void ApplyEffect(Screen& s, const Effect& e);
  void End(const Screen& s);
  Screen PutGlyphs(Screen s, const std::uint8_t* run, std::size_t n);
  Screen Scroll(Screen s);
  void LineFeed(Screen& s);
  Effect EffectOf(std::uint8_t command) const;
  void StartParameter(std::uint8_t value);

  SegmentData& segment_;
  AnsiParserState state_ = AnsiParserState::kGround;
  bool parameter_empty_ = true;          // no digit or string byte in it yet
  std::size_t parameter_count_ = 0;      // 1..256 inside a control sequence
  std::array<std::uint8_t, kMaxAnsiParameters> parameters_{};
  std::array<Memo, 1024> memo_{};
  // The sliding window for scrolls (see the file comment): 25 rows of the
  // screen somewhere in its first kScratchRows rows, the rest room to slide
  // into. One more row after them takes the part of an eight-cell store that
  // passes the end of the window's row 24.
  // Rows of the mode's width, room for the widest.
  static constexpr int kScratchRows = kRows + 231;
  std::array<std::uint8_t, (kScratchRows + 1) * 2 * kMaxColumns> scratch_{};
};

// DOS colour for ANSI colour 0-7 (black, red, green, yellow, blue, magenta,
// cyan, white).
inline constexpr std::array<std::uint8_t, 8> kDosColourOfAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace machine
