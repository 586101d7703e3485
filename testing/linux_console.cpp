/*
 * Models a Linux text console as a grid of cells, so that tests can check what a program's output
 * would show. Write feeds a byte state machine that decodes UTF-8, gathers escape sequences and
 * hands them to Sequence, which moves the cursor, erases or changes the pen. Glyph stamps the
 * current pen into the cell at the cursor. State persists between calls, so a sequence may be
 * split across writes, and whatever the model does not handle is recorded in unknown_.
 */
#include "testing/linux_console.h"

#include <algorithm>
#include <cstdlib>

namespace zantest {
namespace {

// An empty field counts as 0, so "1;;5" gives 1, 0, 5 and an empty string gives a single 0;
// callers can therefore read the first element unchecked. The cap at 9999 keeps long digit runs
// from overflowing, and a '?' is skipped.
std::vector<int> Numbers(const std::string& parameters) {
  std::vector<int> numbers{0};
  for (char c : parameters) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      numbers.back() = std::min(numbers.back() * 10 + (c - '0'), 9999);
    }
  }
  return numbers;
}

}  // namespace

LinuxConsole::LinuxConsole(int rows, int columns, bool onlcr)
    : rows_(rows), columns_(columns), onlcr_(onlcr), cells_(static_cast<std::size_t>(rows * columns)) {}

void LinuxConsole::Write(std::string_view bytes) {
  for (char c : bytes) Byte(static_cast<unsigned char>(c));
}

void LinuxConsole::Byte(unsigned char b) {
  switch (state_) {
    case State::kEscape:
      if (b == '[') {
        state_ = State::kCsi;
        parameters_.clear();
      } else if (b == ']') {
        state_ = State::kOsc;
      } else {
        unknown_.push_back(std::string("ESC ") + static_cast<char>(b));
        state_ = State::kGround;
      }
      return;
    case State::kCsi:
      if ((b >= '0' && b <= '9') || b == ';' || b == '?') {
        parameters_ += static_cast<char>(b);
      } else {
        state_ = State::kGround;
        Sequence(static_cast<char>(b));
      }
      return;
    case State::kOsc:
      if (b == 0x07) state_ = State::kGround;
      if (b == 0x1B) state_ = State::kOscEscape;
      return;
    case State::kOscEscape:
      state_ = b == '\\' ? State::kGround : State::kOsc;
      return;
    case State::kGround:
      break;
  }
  if (utf8_left_ > 0) {
    if ((b & 0xC0) == 0x80) {
      utf8_ = utf8_ << 6 | (b & 0x3F);
      if (--utf8_left_ == 0) Glyph(utf8_);
      return;
    }
    // The character was cut short: it shows as one replacement glyph, and the byte that
    // interrupted it is then handled in its own right below.
    utf8_left_ = 0;
    Glyph(U'\uFFFD');
  }
  if (b >= 0xC0) {
    utf8_left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    // The mask keeps the lead byte's payload bits. For E2 94 80 two bytes are left and the mask is
    // 0F, giving 2, then 94h, then U+2500.
    utf8_ = b & (0x3F >> utf8_left_);
    return;
  }
  if (b >= 0x80) {
    Glyph(U'\uFFFD');
    return;
  }
  switch (b) {
    case 0x1B:
      state_ = State::kEscape;
      return;
    case '\r':
      column_ = 0;
      need_wrap_ = false;
      return;
    case '\n':
      if (onlcr_) column_ = 0;
      LineFeed();
      return;
    case '\b':
      if (column_ > 0) --column_;
      need_wrap_ = false;
      return;
    case 0x07:
      return;
    default:
      if (b < 0x20) {
        unknown_.push_back("control byte " + std::to_string(b));
        return;
      }
      Glyph(b);
  }
}

void LinuxConsole::Glyph(char32_t c) {
  // The wrap is delayed until a further glyph arrives, so a line that exactly fills the width and
  // ends in CR LF advances one row, not two.
  if (need_wrap_) {
    column_ = 0;
    LineFeed();
  }
  Cell& cell = cells_[static_cast<std::size_t>(row_ * columns_ + column_)];
  cell.glyph = c;
  // Bold is stored as a bright colour: red, 1, becomes 9. Dim leaves the number alone and sets
  // half instead.
  cell.foreground = foreground_ + (intensity_ == 1 ? 8 : 0);
  cell.background = background_;
  cell.blink = blink_;
  cell.half = intensity_ == 2;
  if (column_ == columns_ - 1) {
    // With autowrap off the cursor stays in the last column and later glyphs overwrite it.
    need_wrap_ = autowrap_;
  } else {
    ++column_;
  }
}

void LinuxConsole::LineFeed() {
  need_wrap_ = false;
  if (row_ < rows_ - 1) {
    ++row_;
    return;
  }
  ++scrolls_;
  std::move(cells_.begin() + columns_, cells_.end(), cells_.begin());
  Erase((rows_ - 1) * columns_, rows_ * columns_);
}

// Cells are numbered row by row and the end is exclusive, so a range may run across rows.
void LinuxConsole::Erase(int from, int to) {
  // The console erases in the background of the pen.
  Cell blank;
  blank.background = background_;
  std::fill(cells_.begin() + from, cells_.begin() + to, blank);
}

void LinuxConsole::Sequence(char final) {
  const bool private_mode = !parameters_.empty() && parameters_[0] == '?';
  const std::vector<int> n = Numbers(parameters_);
  const int first = n[0];
  // Movements treat a missing or zero parameter as 1, while J and K read first itself, where 0 is
  // a choice of its own.
  const int count = std::max(first, 1);
  need_wrap_ = false;
  if (private_mode) {
    // Mode 25, cursor visibility, is accepted without effect because the cells do not depend on
    // it.
    if (first == 7 && (final == 'h' || final == 'l')) {
      autowrap_ = final == 'h';
    } else if (!(first == 25 && (final == 'h' || final == 'l'))) {
      unknown_.push_back("CSI " + parameters_ + final);
    }
    return;
  }
  switch (final) {
    case 'A':
      row_ = std::max(row_ - count, 0);
      return;
    case 'B':
      row_ = std::min(row_ + count, rows_ - 1);
      return;
    case 'C':
      column_ = std::min(column_ + count, columns_ - 1);
      return;
    case 'D':
      column_ = std::max(column_ - count, 0);
      return;
    case 'G':
      column_ = std::clamp(count - 1, 0, columns_ - 1);
      return;
    case 'H':
    case 'f':
      row_ = std::clamp(count - 1, 0, rows_ - 1);
      // Positions count from 1: "5;10" sets row 4, column 9, and a missing column means the first.
      // Values beyond the screen stop at its edge.
      column_ = std::clamp((n.size() > 1 ? std::max(n[1], 1) : 1) - 1, 0, columns_ - 1);
      return;
    case 'J':
      if (first == 2) {
        Erase(0, rows_ * columns_);
      } else if (first == 0) {
        Erase(row_ * columns_ + column_, rows_ * columns_);
      } else {
        Erase(0, row_ * columns_ + column_ + 1);
      }
      return;
    case 'K':
      if (first == 0) {
        Erase(row_ * columns_ + column_, (row_ + 1) * columns_);
      } else if (first == 1) {
        Erase(row_ * columns_, row_ * columns_ + column_ + 1);
      } else {
        Erase(row_ * columns_, (row_ + 1) * columns_);
      }
      return;
    case 'm':
      Sgr();
      return;
    default:
      unknown_.push_back("CSI " + parameters_ + final);
  }
}

// Parameters apply from left to right, and an empty list arrives as a single 0, which resets the
// pen.
void LinuxConsole::Sgr() {
  for (int p : Numbers(parameters_)) {
    if (p == 0) {
      foreground_ = 7;
      background_ = 0;
      intensity_ = 0;
      blink_ = false;
    } else if (p == 1) {
      intensity_ = 1;
    } else if (p == 2) {
      intensity_ = 2;
    } else if (p == 22) {
      intensity_ = 0;
    } else if (p == 5) {
      blink_ = true;
    } else if (p == 25) {
      blink_ = false;
    } else if (p >= 30 && p <= 37) {
      foreground_ = p - 30;
    } else if (p >= 90 && p <= 97) {
      foreground_ = p - 90;
      // Brightness lives in the intensity, so it outlasts a later 30 to 37 and ends with 0, 2 or
      // 22.
      intensity_ = 1;
    } else if (p >= 40 && p <= 47) {
      background_ = p - 40;
    } else if (p >= 100 && p <= 107) {
      // Bright backgrounds fold onto the eight normal ones: 101 gives the same 1 as 41.
      background_ = p - 100;
    } else if (p == 39) {
      foreground_ = 7;
    } else if (p == 49) {
      background_ = 0;
    } else {
      unknown_.push_back("SGR " + std::to_string(p));  // 38 and 48 among them: colours the console only guesses
    }
  }
}

}  // namespace zantest
