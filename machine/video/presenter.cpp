#include "machine/video/presenter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "machine/video/glyphs.h"
#include "machine/video/palette.h"

namespace machine {
namespace {

// Rewriting unchanged cells pays only for short gaps: CSI n C costs 3-4 bytes.
constexpr int kLongestRewrite = 4;

// A few bytes built on the stack, to weigh one way of saying a thing against
// another before appending the shorter.
class Bytes {
 public:
  void Add(char c) { Add(&c, 1); }
  void Add(const char* s, std::size_t n) {
    // The longest thing said is a change of colours (SgrSequence) or a
    // move with two numbers of the screen's size: far less. More is a fault
    // here, never a reason to write past the end.
    if (n > sizeof data_ - length_) std::abort();
    std::memcpy(data_ + length_, s, n);
    length_ += n;
  }
  void AddNumber(int value) {
    char digits[12];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0 && n < static_cast<int>(sizeof digits));
    while (n > 0) Add(digits[--n]);
  }
  void Add(const Bytes& b) { Add(b.data_, b.length_); }
  void Add(const SgrSequence& s) { Add(s.data(), s.length()); }
  // CSI, the number unless it is the default 1, and the final byte.
  void AddCsi(int n, char final) {
    Add("\x1b[", 2);
    if (n != 1) AddNumber(n);
    Add(final);
  }
  std::size_t length() const { return length_; }
  const char* data() const { return data_; }
  void Clear() { length_ = 0; }

 private:
  char data_[64];
  std::size_t length_ = 0;
};
static_assert(SgrSequence::kCapacity <= 64);

// The colours an attribute asks for; -1 in a pen: not known.
struct Pen {
  int foreground = -1;
  int background = -1;
  int blink = -1;
  bool operator==(const Pen&) const = default;
};

// Where the terminal cursor is; -1: not known. After a glyph in column 79
// the row is known but the column is not: the terminal waits to wrap, or is
// wider than 80 and stands in column 80.
struct Place {
  int row = -1;
  int column = -1;
};

class Painter {
 public:
  Painter(const PresentOptions& options, std::string& out) : options_(options), out_(out) {}

  int width() const { return options_.shown_columns; }

  void SetPen(Pen pen) { pen_ = pen; }
  void SetPlace(Place place) { place_ = place; }
  bool At(int row, int column) const { return place_.row == row && place_.column == column; }

  Pen PenFor(std::uint8_t attribute) const {
    const AttributePen pen = PenOf(attribute, options_.bright_background);
    return {pen.foreground, pen.background, pen.blink ? 1 : 0};
  }

  // The shorter of the SGR sequences that take the pen `from` to `to`:
  // only the parameters that differ, or a reset and all of them.
  void BuildSgr(const Pen& from, const Pen& to, Bytes& b) const {
    b.Clear();
    if (from == to) return;
    SgrSequence reset;
    reset.Add(kSgrReset);
    AddColours(reset, to, true, true);
    if (to.blink == 1) reset.Add(kSgrBlink);
    if (from.blink < 0) {
      b.Add(reset);
      return;
    }
    SgrSequence change;
    bool foreground = from.foreground != to.foreground;
    bool background = from.background != to.background;
    if (foreground && !options_.truecolor && from.foreground >= 0 && IsBrightForeground(from.foreground) &&
        !IsBrightForeground(to.foreground)) {
      change.Add(kSgrNormalIntensity);
    }
    AddColours(change, to, foreground, background);
    if (from.blink != to.blink) change.Add(to.blink == 1 ? kSgrBlink : kSgrBlinkOff);
    b.Add(reset.length() < change.length() ? reset : change);
  }

  // The cheapest move from where the cursor is to (row, column).
  void BuildMove(int row, int column, Bytes& best) const {
    best.Clear();
    best.Add("\x1b[", 2);
    if (row != 0 || column != 0) {
      best.AddNumber(row + 1);
      if (column != 0) {
        best.Add(';');
        best.AddNumber(column + 1);
      }
    }
    best.Add('H');
    if (place_.row < 0) return;
    int down = row - place_.row;
    Bytes vertical;
    if (down > 0) vertical.AddCsi(down, 'B');
    if (down < 0) vertical.AddCsi(-down, 'A');
    Bytes candidate;
    auto consider = [&] {
      if (candidate.length() < best.length()) {
        best.Clear();
        best.Add(candidate);
      }
    };
    if (place_.column >= 0) {
      candidate.Clear();
      candidate.Add(vertical);
      int right = column - place_.column;
      if (right > 0) candidate.AddCsi(right, 'C');
      if (right < 0 && right >= -3) {
        for (int i = 0; i < -right; ++i) candidate.Add('\b');
      } else if (right < 0) {
        candidate.AddCsi(-right, 'D');
      }
      consider();
    }
    // From column 0, which CR reaches from anywhere. Never down by LF: on a
    // terminal that has just been made shorter than the screen (the resize
    // not yet signalled) LF on its last row scrolls, and rxvt-unicode keeps
    // the rows it scrolls off the alternate screen in the normal screen's
    // scroll-back. CSI B stops at the last row.
    candidate.Clear();
    candidate.Add('\r');
    candidate.Add(vertical);
    if (column > 0) candidate.AddCsi(column, 'C');
    consider();
    candidate.Clear();
    candidate.Add(vertical);
    candidate.AddCsi(column + 1, 'G');
    consider();
  }

  void MoveTo(int row, int column) {
    Bytes b;
    BuildMove(row, column, b);
    out_.append(b.data(), b.length());
    place_ = {row, column};
  }

  // Writes the cell at the cursor, which stands in `column` of its row.
  void Paint(const std::uint8_t* cell, int column) {
    Pen want = PenFor(cell[1]);
    if (!(want == pen_)) {
      Bytes b;
      BuildSgr(pen_, want, b);
      out_.append(b.data(), b.length());
      pen_ = want;
    }
    const Utf8& g = kGlyphUtf8[cell[0]];
    out_.append(g.bytes, g.length);
    place_.column = column + 1 < width() ? column + 1 : -1;
  }

  // Moves the cursor from where the last cell left it in `row` to `column`,
  // rewriting the unchanged cells between when that costs less.
  void Reach(const std::uint8_t* row_cells, int row, int column) {
    int gap = column - place_.column;
    if (place_.row == row && place_.column >= 0 && gap > 0 && gap <= kLongestRewrite) {
      Bytes b;
      Pen pen = pen_;
      std::size_t rewrite = 0;
      for (int c = place_.column; c < column; ++c) {
        Pen want = PenFor(row_cells[2 * c + 1]);
        BuildSgr(pen, want, b);
        rewrite += b.length() + kGlyphUtf8[row_cells[2 * c]].length;
        pen = want;
      }
      Pen target = PenFor(row_cells[2 * column + 1]);
      BuildSgr(pen, target, b);
      rewrite += b.length();
      BuildSgr(pen_, target, b);
      std::size_t jump = b.length();
      BuildMove(row, column, b);
      jump += b.length();
      if (rewrite < jump) {
        for (int c = place_.column; c < column; ++c) Paint(row_cells + 2 * c, c);
        return;
      }
    }
    MoveTo(row, column);
  }

 private:
  void AddColours(SgrSequence& sgr, const Pen& to, bool foreground, bool background) const {
    if (foreground) sgr.Add(ForegroundParameter(to.foreground, options_.truecolor));
    if (background) sgr.Add(BackgroundParameter(to.background, options_.truecolor));
  }

  PresentOptions options_;
  std::string& out_;
  Pen pen_;
  Place place_;
};

// 00h, 20h and FFh all show as a blank: changing one into another changes
// nothing on the terminal.
bool SameCell(const std::uint8_t* a, const std::uint8_t* b) {
  return a[1] == b[1] && kCodePage437[a[0]] == kCodePage437[b[0]];
}

}  // namespace

void Present(const std::uint8_t* video, int cursor_row, int cursor_column, TerminalState& term, std::uint8_t* shown,
             const PresentOptions& options, std::string& out) {
  // The BIOS lets a program put the cursor off the screen; the terminal
  // shows it at the nearest cell.
  PresentOptions o = options;
  o.columns = ModeColumns(o.columns);
  o.first_column = std::clamp(o.first_column, 0, o.columns - 1);
  o.shown_columns = std::clamp(o.shown_columns, 1, o.columns - o.first_column);
  const int width = o.shown_columns;
  const int row_bytes = 2 * o.columns;
  int row = std::clamp(cursor_row, 0, kRows - 1);
  int column = std::clamp(cursor_column - o.first_column, 0, width - 1);
  Painter painter(o, out);
  bool full = term.shown_valid == 0 || term.shown_columns != o.columns;
  if (full) {
    // Hidden while all the cells are written, so it does not race across.
    out += "\x1b[?25l\x1b[0m";
    out += kClearKeepingNoHistory;
    painter.SetPen({-1, -1, 0});
    for (int r = 0; r < kRows; ++r) {
      const std::uint8_t* cells = video + r * row_bytes + 2 * o.first_column;
      for (int c = 0; c < width; ++c) {
        if (!painter.At(r, c)) painter.MoveTo(r, c);
        painter.Paint(cells + 2 * c, c);
      }
    }
  } else {
    painter.SetPlace({std::min<int>(term.shown_cursor_row, kRows - 1),
                      std::min<int>(term.shown_cursor_column, width - 1)});
    for (int r = 0; r < kRows; ++r) {
      const std::uint8_t* cells = video + r * row_bytes + 2 * o.first_column;
      const std::uint8_t* was = shown + r * row_bytes + 2 * o.first_column;
      if (std::memcmp(cells, was, 2 * static_cast<std::size_t>(width)) == 0) continue;
      for (int c = 0; c < width; ++c) {
        if (SameCell(cells + 2 * c, was + 2 * c)) continue;
        if (!painter.At(r, c)) painter.Reach(cells, r, c);
        painter.Paint(cells + 2 * c, c);
      }
    }
  }
  if (!painter.At(row, column)) painter.MoveTo(row, column);
  if (full) out += "\x1b[?25h";
  if (term.bell_pending > 0) {
    out += '\a';
    term.bell_pending = 0;
  }
  std::memcpy(shown, video, static_cast<std::size_t>(kRows * row_bytes));
  term.shown_valid = 1;
  term.shown_columns = static_cast<std::uint16_t>(o.columns);
  term.shown_cursor_row = static_cast<std::uint8_t>(row);
  term.shown_cursor_column = static_cast<std::uint16_t>(column);
}

}  // namespace machine
