// The ANSI console driver: what a byte that reaches the driver does to the
// screen of the console segment (docs/ansi-driver.md, "The driver").
//
// Coordinates are (row, column) from 0 at the top-left cell, rows 0-24 and
// columns 0-79. The driver's resident state (attribute, wrap flag, saved
// cursor) and the cursor live in the segment, so that they last from one
// program of the session to the next as a resident driver's state does; the
// parser's own state (inside an escape sequence or not, the parameters) lives
// in this object and lasts for the writes of one program.
//
// The bytes given to Write have already passed the DOS console output layer
// (console_device.h): TAB never reaches the driver, and a 09h given here
// directly is written as its glyph like any other byte the rules do not name.
//
// The parser is a transition table (kAnsiTransitions: state x byte -> action
// and next state) and a small loop, as tmux's input.c is. In front of the
// table, the fast path (PlainRuns) takes what ANSI art is made of without
// it: runs of glyphs eight bytes at a time, CR and LF, and control sequences
// that lie whole in the buffer, which are looked up by their bytes once seen
// (see ShortMemo). Anything else (a sequence split between two writes,
// quotes, '=' and '?', BS, BEL) goes through the table one byte at a time
// (TableStep). A picture taller than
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

  // What a control sequence does, worked out once from its parameters.
  enum class EffectKind : std::uint8_t {
    kAttribute,               // attribute = (attribute AND keep) OR set, and nothing else
    kMove,                    // the cursor moves by (row, column), not beyond the screen's edges
    kPlace,                   // the cursor goes to (row, column)
    kEraseSaveRestoreOrMode,  // J K s u h l, by EraseSaveRestoreOrMode
    kGlyph,                   // no command: the sequence ends and `letter` is written as a glyph
  };
  struct Effect {
    EffectKind kind = EffectKind::kAttribute;
    std::uint8_t keep = 0xFF;
    std::uint8_t set = 0x00;
    std::int8_t row = 0;
    std::int8_t column = 0;
    std::uint8_t letter = 0;  // the byte that ends the sequence
    std::uint8_t first = 0;   // the first parameter
  };

  // Control sequences seen before, by their bytes after ESC [ up to and with
  // the one that ends them, zero-padded: art repeats a few sequences
  // thousands of times. Those of up to 8 bytes are nearly all; 24-bit colour
  // sequences (`ESC[1;200;160;126t`) are most of the longer ones. The key of
  // an empty slot is all FFh, which no key looked up is: FFh is no parameter
  // byte, so it would end a key at once.
  struct ShortMemo {
    std::uint64_t key = ~std::uint64_t{0};
    Effect effect;
  };
  struct LongMemo {
    std::uint64_t key[2] = {~std::uint64_t{0}, ~std::uint64_t{0}};
    Effect effect;
  };
  // A control sequence read from the byte after ESC [ to the byte after its
  // end; not `complete` when it goes on past the buffer or is left to the
  // table at `next`.
  struct Sequence {
    const std::uint8_t* next;
    bool complete;
    Effect effect;
  };

  Screen Begin();
  const std::uint8_t* PlainRuns(Screen& s, const std::uint8_t* p, const std::uint8_t* end,
                                AnsiParserState& state);
  const std::uint8_t* ControlDigits(const std::uint8_t* p, const std::uint8_t* end);
  void TableStep(Screen& s, AnsiParserState& state, std::uint8_t b);
  void End(const Screen& s);
  Screen PutGlyphs(Screen s, const std::uint8_t* run, std::size_t n);
  Screen Scroll(Screen s);
  void LineFeed(Screen& s);
  void ApplyEffect(Screen& s, const Effect& e);
  Screen ApplyUncommonEffect(Screen s, Effect e);
  Screen EraseSaveRestoreOrMode(Screen s, std::uint8_t command, std::uint8_t first);
  Effect EffectOf(std::uint8_t command) const;
  Sequence ReadSequence(const std::uint8_t* q, const std::uint8_t* end);
  const std::uint8_t* ParameterRun(const std::uint8_t* p, const std::uint8_t* end);
  void StartParameter(std::uint8_t value);

  SegmentData& segment_;
  AnsiParserState state_ = AnsiParserState::kGround;
  bool parameter_empty_ = true;          // no digit or string byte in it yet
  std::size_t parameter_count_ = 0;      // 1..256 inside a control sequence
  std::array<std::uint8_t, kMaxAnsiParameters> parameters_{};
  std::array<ShortMemo, 1024> short_memo_{};
  std::array<LongMemo, 256> long_memo_{};
  // The sliding window for scrolls (see the file comment): 25 rows of the
  // screen somewhere in its first kScratchRows rows, the rest room to slide
  // into. One more row after them takes the part of an eight-cell store that
  // passes the end of the window's row 24.
  static constexpr int kScratchRows = kRows + 231;
  std::array<std::uint8_t, (kScratchRows + 1) * 2 * kColumns> scratch_{};
};

// DOS colour for ANSI colour 0-7 (black, red, green, yellow, blue, magenta,
// cyan, white).
inline constexpr std::array<std::uint8_t, 8> kDosColourOfAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace machine
