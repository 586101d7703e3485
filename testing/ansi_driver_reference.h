// A second, deliberately plain reading of docs/ansi-driver.md, for tests
// and the fuzzer only: the console output layer and the driver one byte at a
// time on a screen of its own, with no fast path, no table and no scroll
// window. The console device must give exactly its cells, cursor and state.
//
// It can also be switched, difference by difference, to what DOSBox 0.74's
// console does instead (the last section of docs/ansi-driver.md). With every
// difference switched on it is a model of DOSBox's TYPE; the corpus test uses
// that to tell, for each picture whose DOSBox screen differs from the rules,
// which difference explains it.
//
// Coordinates (row, column) from 0; cells as in video memory.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace machine::reference {

// The ways DOSBox's console parts from the rules. The first eight are listed
// at the end of docs/ansi-driver.md; the rest were found in DOSBox's behaviour.
enum Difference : std::uint32_t {
  kLfReturnsCarriage = 1u << 0,     // a LF not written right after a CR also does CR (and
                                    // TYPE keeps Unix line ends as they are)
  kSgr0KeepsCellAttribute = 1u << 1,// after ESC[0m (and before any SGR) glyphs keep the cell's attribute
  kSgr7Is70 = 1u << 2,              // ESC[7m: attribute 70h exactly
  kScrollRowIs07 = 1u << 3,         // a scroll's new row is blanks in 07h
  kModePrefixAborts = 1u << 4,      // '=' or '?' ends the sequence, swallowed ("ESC[?7h" prints "7h")
  kEscOtherSwallowsBoth = 1u << 5,  // ESC then a byte other than '[': both are dropped
  kUnknownInSequenceSwallowed = 1u << 6,  // inside ESC[ an unknown byte (ESC, CR, quote, letter) is dropped
  kTabByCursorColumn = 1u << 7,     // TAB: blanks up to the next multiple of 8 of the cursor column
  kSgr4And8Ignored = 1u << 8,       // ESC[4m and ESC[8m change nothing
  kModesIgnored = 1u << 9,          // ESC[...h and ESC[...l do nothing (no wrap switch, no mode clear)
  kDeleteLines = 1u << 10,          // ESC[nM deletes n lines at the cursor row (NANSI)
  kCursorRowClamped = 1u << 11,     // ESC[r;cH with r above 25 goes to row 25
  kTenParameters = 1u << 12,        // more than 10 parameters: DOSBox overruns its array (undefined)
};
inline constexpr std::uint32_t kAllDifferences = (1u << 13) - 1;

inline const char* DifferenceName(std::uint32_t d) {
  switch (d) {
    case kLfReturnsCarriage: return "bare LF returns the carriage";
    case kSgr0KeepsCellAttribute: return "after ESC[0m glyphs keep the cell's attribute";
    case kSgr7Is70: return "ESC[7m gives 70h";
    case kScrollRowIs07: return "a scroll's new row gets 07h";
    case kModePrefixAborts: return "ESC[?7h / ESC[=7h print 7h";
    case kEscOtherSwallowsBoth: return "ESC before a byte other than [ swallows both";
    case kUnknownInSequenceSwallowed: return "an unknown byte inside a sequence is swallowed";
    case kTabByCursorColumn: return "TAB goes by the cursor column";
    case kSgr4And8Ignored: return "ESC[4m / ESC[8m ignored (not listed in ansi-driver.md)";
    case kModesIgnored: return "ESC[h / ESC[l ignored (not listed in ansi-driver.md)";
    case kDeleteLines: return "ESC[M deletes lines (not listed in ansi-driver.md)";
    case kCursorRowClamped: return "ESC[H row above 25 clamped (not listed in ansi-driver.md)";
    case kTenParameters: return "more than 10 parameters: undefined in DOSBox";
    default: return "?";
  }
}

inline std::string DifferenceNames(std::uint32_t set) {
  std::string s;
  for (std::uint32_t d = 1; d <= kAllDifferences && d != 0; d <<= 1) {
    if ((set & d) == 0) continue;
    if (!s.empty()) s += "; ";
    s += DifferenceName(d);
  }
  return s;
}

class Console {
 public:
  static constexpr int kRows = 25, kColumns = 80;

  explicit Console(std::uint32_t differences = 0) : differences_(differences) {
    for (int i = 0; i < kRows * kColumns; ++i) {
      video[2 * i] = ' ';
      video[2 * i + 1] = 0x07;
    }
  }

  std::array<std::uint8_t, 4000> video{};
  int row = 0, column = 0;
  std::uint8_t attribute = 0x07;
  bool wrap = true;
  int saved_row = 0, saved_column = 0;
  unsigned column_counter = 0;  // kept modulo 65536 as the segment keeps it
  int bells = 0;
  // Set when the model meets something whose DOSBox outcome it cannot tell.
  bool undefined = false;

  void Write(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) Output(p[i]);
  }
  void Write(const std::string& s) {
    Write(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }

 private:
  bool Has(std::uint32_t d) const { return (differences_ & d) != 0; }

  // The DOS console output layer.
  void Output(std::uint8_t b) {
    if (b == 0x09) {
      if (Has(kTabByCursorColumn)) {
        // DOSBox hands a TAB outside a sequence to the BIOS, which writes
        // blanks until the cursor column is a multiple of 8; inside one it
        // is a byte like any other.
        if (in_ == In::kGround) {
          do {
            Glyph(' ');
          } while (column % 8 != 0);
          last_ground_ = 0x09;
          return;
        }
        if ((in_ == In::kEscape && Has(kEscOtherSwallowsBoth)) ||
            (in_ == In::kControl && Has(kUnknownInSequenceSwallowed))) {
          in_ = In::kGround;
          return;
        }
      }
      const int blanks = 8 - static_cast<int>(column_counter % 8);
      for (int i = 0; i < blanks; ++i) Pass(' ');
      return;
    }
    Pass(b);
  }

  void Pass(std::uint8_t b) {
    if (b >= 0x20 && b != 0x7F) column_counter = (column_counter + 1) % 65536;
    if (b == 0x0D) column_counter = 0;
    if (b == 0x08 && column_counter > 0) --column_counter;
    Driver(b);
  }

  enum class In { kGround, kEscape, kControl, kQuoted };

  void Driver(std::uint8_t b) {
    switch (in_) {
      case In::kGround: Ground(b); return;
      case In::kEscape:
        if (b == '[') {
          in_ = In::kControl;
          parameters_.assign(1, 0);
          fresh_ = true;
        } else if (Has(kEscOtherSwallowsBoth)) {
          in_ = In::kGround;
        } else if (b == 0x1B) {
          // still waiting for '['
        } else {
          in_ = In::kGround;
          Ground(b);
        }
        return;
      case In::kQuoted:
        if (b == quote_) {
          in_ = In::kControl;
        } else {
          if (fresh_) {
            parameters_.back() = b;
          } else {
            AddParameter(b);
          }
          fresh_ = false;
        }
        return;
      case In::kControl: Control(b); return;
    }
  }

  void AddParameter(std::uint8_t v) {
    if (parameters_.size() < 256) {
      parameters_.push_back(v);
    } else {
      parameters_.back() = v;
    }
  }

  void Control(std::uint8_t b) {
    if (b >= '0' && b <= '9') {
      parameters_.back() = static_cast<std::uint8_t>(parameters_.back() * 10 + (b - '0'));
      fresh_ = false;
      return;
    }
    if (b == ';') {
      AddParameter(0);
      fresh_ = true;
      if (parameters_.size() > 10 && Has(kTenParameters)) undefined = true;
      return;
    }
    if ((b == '=' || b == '?') && Has(kModePrefixAborts)) {
      in_ = In::kGround;
      return;
    }
    if (b == '=' || b == '?') return;
    if (b == 'M' && Has(kDeleteLines)) {
      DeleteLines(parameters_[0] == 0 ? 1 : parameters_[0]);
      in_ = In::kGround;
      return;
    }
    if ((b == 'h' || b == 'l') && Has(kModesIgnored)) {
      in_ = In::kGround;
      return;
    }
    static const std::string kCommands = "ABCDHfJKsumhlnpRq";
    if (kCommands.find(static_cast<char>(b)) != std::string::npos) {
      in_ = In::kGround;
      Command(b);
      return;
    }
    if (Has(kUnknownInSequenceSwallowed)) {
      // DOSBox swallows every byte it does not carry out.
      in_ = In::kGround;
      return;
    }
    if (b == '"' || b == '\'') {
      in_ = In::kQuoted;
      quote_ = b;
      return;
    }
    in_ = In::kGround;
    if (b == 0x0D || b == 0x0A || b == 0x08 || b == 0x07) {
      Ground(b);
    } else {
      last_ground_ = b;
      Glyph(b);
    }
  }

  void Command(std::uint8_t c) {
    const int n = parameters_[0];
    const int moves = n == 0 ? 1 : n;
    switch (c) {
      case 'A': row = row - moves < 0 ? 0 : row - moves; break;
      case 'B': row = row + moves > 24 ? 24 : row + moves; break;
      case 'C': column = column + moves > 79 ? 79 : column + moves; break;
      case 'D': column = column - moves < 0 ? 0 : column - moves; break;
      case 'H':
      case 'f': {
        int r = n == 0 ? 1 : n;
        const int second = parameters_.size() > 1 ? parameters_[1] : 0;
        int c2 = second == 0 ? 1 : second;
        if (c2 > 80) c2 = 80;
        if (r > 25) {
          if (!Has(kCursorRowClamped)) break;
          r = 25;
        }
        row = r - 1;
        column = c2 - 1;
        break;
      }
      case 'J':
        Fill(0, 25 * 80, attribute);
        row = column = 0;
        break;
      case 'K': Fill(row * 80 + column, row * 80 + 80, attribute); break;
      case 's':
        saved_row = row;
        saved_column = column;
        break;
      case 'u':
        row = saved_row;
        column = saved_column;
        break;
      case 'm':
        for (std::uint8_t p : parameters_) Rendition(p);
        break;
      case 'h':
      case 'l':
        if (n == 7) {
          wrap = c == 'h';
        } else if (n <= 6 || (n >= 13 && n <= 19)) {
          Fill(0, 25 * 80, 0x07);
          row = column = 0;
        }
        break;
      default: break;
    }
  }

  void Rendition(std::uint8_t p) {
    static constexpr std::uint8_t kDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    attribute_writes_ = true;
    if (p == 0) {
      attribute = 0x07;
      attribute_writes_ = false;
    } else if (p == 1) {
      attribute |= 0x08;
    } else if (p == 4) {
      if (!Has(kSgr4And8Ignored)) attribute = static_cast<std::uint8_t>((attribute & 0xF8) | 1);
    } else if (p == 5) {
      attribute |= 0x80;
    } else if (p == 7) {
      attribute = Has(kSgr7Is70) ? 0x70 : static_cast<std::uint8_t>((attribute & 0xF8) | 0x70);
    } else if (p == 8) {
      if (!Has(kSgr4And8Ignored)) attribute &= 0x88;
    } else if (p >= 30 && p <= 37) {
      attribute = static_cast<std::uint8_t>((attribute & 0xF8) | kDos[p - 30]);
    } else if (p >= 40 && p <= 47) {
      attribute = static_cast<std::uint8_t>((attribute & 0x8F) | kDos[p - 40] << 4);
    }
  }

  void Ground(std::uint8_t b) {
    if (b == 0x1B) {
      in_ = In::kEscape;
      return;
    }
    if (b == 0x0A && Has(kLfReturnsCarriage) && last_ground_ != 0x0D) {
      // DOSBox writes a CR first; as if it had passed the output layer.
      column = 0;
      column_counter = 0;
    }
    last_ground_ = b;
    switch (b) {
      case 0x0D: column = 0; break;
      case 0x0A: NextRow(); break;
      case 0x08:
        if (column > 0) --column;
        break;
      case 0x07: ++bells; break;
      default: Glyph(b); break;
    }
  }

  void Glyph(std::uint8_t b) {
    const int i = 2 * (row * 80 + column);
    video[i] = b;
    if (!(Has(kSgr0KeepsCellAttribute) && !attribute_writes_)) video[i + 1] = attribute;
    if (column < 79) {
      ++column;
    } else if (wrap) {
      column = 0;
      NextRow();
    }
  }

  void NextRow() {
    if (row < 24) {
      ++row;
      return;
    }
    MoveRowsUp(0);
    Fill(24 * 80, 25 * 80, Has(kScrollRowIs07) ? 0x07 : attribute);
  }

  // Rows from..23 take the contents of the rows below them. One copy, not a
  // loop of cells: the fuzzer's instrumentation of a cell loop made a scroll
  // cost more than all the rest of an input.
  void MoveRowsUp(int from) {
    std::copy(video.begin() + (from + 1) * 160, video.end(), video.begin() + from * 160);
  }

  void DeleteLines(int n) {
    // DOSBox: INT 10h 06h over rows row..24, blank rows in the attribute.
    for (int k = 0; k < n; ++k) {
      MoveRowsUp(row);
      Fill(24 * 80, 25 * 80, attribute);
    }
  }

  void Fill(int from_cell, int to_cell, std::uint8_t a) {
    for (int i = from_cell; i < to_cell; ++i) {
      video[2 * i] = ' ';
      video[2 * i + 1] = a;
    }
  }

  std::uint32_t differences_;
  In in_ = In::kGround;
  std::vector<std::uint8_t> parameters_;
  bool fresh_ = true;
  std::uint8_t quote_ = 0;
  std::uint8_t last_ground_ = 0;
  bool attribute_writes_ = false;  // DOSBox's "ansi.enabled"
};

}  // namespace machine::reference
