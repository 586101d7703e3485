#include "machine/video/presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "machine/video/glyphs.h"
#include "machine/video/palette.h"
#include "testing/folders.h"
#include "testing/linux_console.h"
#include "testing/sgr_parameters.h"

#ifdef ZAN_HAVE_VTERM
#include <vterm.h>
#endif

namespace machine {
namespace {

using Screen = std::vector<std::uint8_t>;

Screen Blank(std::uint8_t attribute = 0x07) {
  Screen s(kVideoBytes);
  for (int i = 0; i < kCells; ++i) {
    s[2 * i] = ' ';
    s[2 * i + 1] = attribute;
  }
  return s;
}

void Put(Screen& s, int row, int column, std::uint8_t character, std::uint8_t attribute) {
  s[2 * (row * kColumns + column)] = character;
  s[2 * (row * kColumns + column) + 1] = attribute;
}

// A console session's presenting side: video memory, the shown frame, the
// terminal record.
struct Presenter {
  explicit Presenter(PresentOptions o) : options(o), shown(kVideoBytes) {}
  std::string Present(const Screen& video, int row, int column) {
    std::string out;
    machine::Present(video.data(), row, column, term, shown.data(), options, out);
    return out;
  }
  PresentOptions options;
  TerminalState term{};
  Screen shown;
};

const PresentOptions kAllOptions[] = {{false, false}, {false, true}, {true, false}, {true, true}};

std::string Name(const PresentOptions& o) {
  return std::string(o.truecolor ? "truecolor" : "16 colours") + (o.bright_background ? ", bright background" : ", blink");
}

// The cursor moves in the output: CSI sequences ending in A-D, G or H, and
// CR, LF and BS.
int CountMoves(const std::string& out) {
  int moves = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    if (c == '\r' || c == '\n' || c == '\b') {
      ++moves;
    } else if (c == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < out.size() && static_cast<unsigned char>(out[j]) < 0x40) ++j;
      if (j < out.size() && std::strchr("ABCDGH", out[j]) != nullptr) ++moves;
      i = j;
    }
  }
  return moves;
}

TEST(Presenter, UnchangedScreenWritesNothingOrOnlyTheCursor) {
  for (const PresentOptions& o : kAllOptions) {
    Presenter p(o);
    Screen s = Blank(0x1E);
    Put(s, 3, 4, 0xB0, 0x4C);
    p.Present(s, 5, 6);
    EXPECT_EQ(p.Present(s, 5, 6), "") << Name(o);
    std::string moved = p.Present(s, 20, 70);
    EXPECT_EQ(CountMoves(moved), 1) << Name(o);
    EXPECT_LE(moved.size(), 8u) << Name(o);
    EXPECT_EQ(moved.find('m'), std::string::npos) << Name(o);
    // 00h, 20h and FFh all show as a blank.
    Screen same = s;
    Put(same, 0, 0, 0x00, 0x1E);
    Put(same, 0, 1, 0xFF, 0x1E);
    EXPECT_EQ(p.Present(same, 20, 70), "") << Name(o);
  }
}

TEST(Presenter, SmallChangesCostFewBytes) {
  for (const PresentOptions& o : kAllOptions) {
    Presenter p(o);
    Screen s = Blank();
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) Put(s, r, c, static_cast<std::uint8_t>('A' + (r + c) % 26), 0x1F);
    }
    std::string full = p.Present(s, 0, 0);

    // One cell: a move there, the pen, the glyph, a move back.
    Put(s, 12, 40, 0xDB, 0x4E);
    std::string one = p.Present(s, 0, 0);
    EXPECT_LE(one.size(), o.truecolor ? 60u : 30u) << Name(o) << ": " << one.size();
    EXPECT_EQ(CountMoves(one), 2) << Name(o);

    // Neighbours need no move between them, nor a gap of two cells that
    // costs less to rewrite than to jump.
    Put(s, 7, 10, 'x', 0x1F);
    Put(s, 7, 11, 'y', 0x1F);
    Put(s, 7, 14, 'z', 0x1F);
    std::string near = p.Present(s, 0, 0);
    EXPECT_EQ(CountMoves(near), 2) << Name(o);
    // One colour change: the colours do not change between the cells (in
    // 24-bit colour its reset and both colours take two sequences).
    EXPECT_EQ(std::count(near.begin(), near.end(), 'm'), o.truecolor ? 2 : 1) << Name(o);

    // A row: well under a tenth of a full repaint.
    for (int c = 0; c < kColumns; ++c) Put(s, 20, c, static_cast<std::uint8_t>('a' + c % 26), 0x1F);
    std::string row = p.Present(s, 0, 0);
    EXPECT_LT(row.size() * 10, full.size()) << Name(o) << ": row " << row.size() << ", full " << full.size();
  }
}

TEST(Presenter, BellOnceAndStateAfterwards) {
  Presenter p({false, false});
  Screen s = Blank();
  p.term.bell_pending = 3;
  std::string out = p.Present(s, 30, 200);  // off the screen: shown at the nearest cell
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 1);
  EXPECT_EQ(p.term.bell_pending, 0);
  EXPECT_EQ(p.term.shown_valid, 1);
  EXPECT_EQ(p.term.shown_cursor_row, kRows - 1);
  EXPECT_EQ(p.term.shown_cursor_column, kColumns - 1);
  EXPECT_EQ(p.shown, s);
  EXPECT_EQ(p.Present(s, 24, 79), "");
}

// Screens and changes as programs make them: pictures of any bytes and
// colours, a cell, a row, a box, scattered cells, a scroll, a cleared screen.
class Changes {
 public:
  explicit Changes(std::uint32_t seed) : random_(seed) {}

  std::uint8_t Byte() { return static_cast<std::uint8_t>(random_()); }
  int Below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  Screen Picture() {
    Screen s(kVideoBytes);
    std::uint8_t attribute = Byte();
    for (int i = 0; i < kCells; ++i) {
      if (Below(8) == 0) attribute = Byte();  // runs of one colour, as in ANSI art
      s[2 * i] = Byte();
      s[2 * i + 1] = attribute;
    }
    return s;
  }

  void Change(Screen& s) {
    switch (Below(9)) {
      case 0:
        break;  // only the cursor, or nothing
      case 1:
        Put(s, Below(kRows), Below(kColumns), Byte(), Byte());
        break;
      case 2: {
        int r = Below(kRows);
        std::uint8_t attribute = Byte();
        for (int c = 0; c < kColumns; ++c) Put(s, r, c, Byte(), Below(4) == 0 ? Byte() : attribute);
        break;
      }
      case 3: {
        int top = Below(kRows), left = Below(kColumns);
        int bottom = std::min(kRows, top + 1 + Below(8)), right = std::min(kColumns, left + 2 + Below(30));
        std::uint8_t attribute = Byte();
        for (int r = top; r < bottom; ++r) {
          for (int c = left; c < right; ++c) Put(s, r, c, r == top || r == bottom - 1 ? 0xCD : ' ', attribute);
        }
        break;
      }
      case 4:
        for (int n = Below(40); n >= 0; --n) Put(s, Below(kRows), Below(kColumns), Byte(), Byte());
        break;
      case 5: {
        std::memmove(s.data(), s.data() + 2 * kColumns, kVideoBytes - 2 * kColumns);
        for (int c = 0; c < kColumns; ++c) Put(s, kRows - 1, c, ' ', 0x07);
        break;
      }
      case 6:
        s = Blank(Byte());
        break;
      case 7:
        s = Picture();
        break;
      case 8: {
        // Colour changes only, glyphs kept.
        int r = Below(kRows);
        for (int c = Below(kColumns); c < kColumns; c += 1 + Below(3)) s[2 * (r * kColumns + c) + 1] = Byte();
        break;
      }
    }
  }

 private:
  std::mt19937 random_;
};

// The Linux console (TERM=linux) shows every cell of real pictures and of
// the changes after them as video memory holds it, by the console's own
// rules of intensity, which no emulator follows: a bright foreground (90-97)
// sets the intensity and a normal one (30-37) does not clear it.
TEST(Presenter, TheLinuxConsoleShowsEveryCellRight) {
  const char* pictures[] = {"gh-enigma-bbs/ONELINER.ANS", "npm-iniquitybbs-templates/pm-iniq.ans",
                            "gh-enigma-bbs/MATRIX.ANS", "debian-ansilove/bs-ansilove.ans"};
  std::uint32_t seed = 100;
  for (const char* name : pictures) {
    std::ifstream in(zantest::SourceDir() + "/command/testdata/dosbox/corpus/" + name + ".dmp", std::ios::binary);
    Screen video(kVideoBytes);
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(video.data()), kVideoBytes)) << name;
    zantest::LinuxConsole console(kRows, kColumns, false);
    console.Write("\x1b[?7l\x1b[H\x1b[2J");  // as the terminal takes the full screen
    Presenter p({false, false});
    Changes changes(seed++);
    for (int i = 0; i < 150; ++i) {
      if (i > 0) changes.Change(video);
      const int row = changes.Below(kRows), column = changes.Below(kColumns);
      console.Write(p.Present(video, row, column));
      int wrong = 0;
      std::string first;
      for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
          const zantest::LinuxConsole::Cell& cell = console.At(r, c);
          const std::uint8_t character = video[2 * (r * kColumns + c)];
          const std::uint8_t attribute = video[2 * (r * kColumns + c) + 1];
          const bool right = cell.glyph == kCodePage437[character] && cell.foreground == AnsiColour(attribute & 0x0F) &&
                             cell.background == AnsiColour(attribute >> 4 & 0x07) &&
                             cell.blink == ((attribute & 0x80) != 0) && !cell.half;
          if (!right && wrong++ == 0) {
            first = "(" + std::to_string(r) + "," + std::to_string(c) + ") of attribute " + std::to_string(attribute) +
                    " shows foreground " + std::to_string(cell.foreground);
          }
        }
      }
      ASSERT_EQ(wrong, 0) << name << ", present " << i << ": first " << first;
      ASSERT_EQ(console.cursor_row(), row) << name << ", present " << i;
      ASSERT_EQ(console.cursor_column(), column) << name << ", present " << i;
      ASSERT_EQ(console.scrolls(), 0) << name << ", present " << i;
    }
    EXPECT_TRUE(console.unknown().empty()) << name << ": " << console.unknown().front();
  }
}

#ifdef ZAN_HAVE_VTERM

// A terminal emulator that the presenter's output is played into.
class Emulator {
 public:
  Emulator(int rows, int columns, bool wrap) : rows_(rows), columns_(columns) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.bell = [](void* user) {
      ++static_cast<Emulator*>(user)->bells_;
      return 1;
    };
    callbacks_.sb_pushline = [](int, const VTermScreenCell*, void* user) {
      ++static_cast<Emulator*>(user)->scrolls_;
      return 1;
    };
    callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Emulator*>(user)->cursor_visible_ = value->boolean != 0;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
    if (!wrap) Write("\x1b[?7l");
  }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;
  ~Emulator() { vterm_free(vt_); }

  void Write(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // What a terminal may show before the first present: colours, attributes,
  // text everywhere, the cursor anywhere (even waiting to wrap).
  void Scribble(std::mt19937& random) {
    std::string junk = "\x1b[1;4;7;5;31;42m";
    for (int i = 0; i < 40; ++i) {
      junk += "\x1b[" + std::to_string(random() % rows_ + 1) + ";" + std::to_string(random() % columns_ + 1) + "H";
      junk += "junk\xe2\x96\x93";
    }
    junk += "\x1b[1;" + std::to_string(columns_) + "HX\x1b[38;2;1;2;3m";
    Write(junk);
  }

  // Differences between the terminal and what video memory asks for.
  int Differences(const Screen& video, int cursor_row, int cursor_column, const PresentOptions& o,
                  std::string& first) const {
    int differences = 0;
    auto differ = [&](int r, int c, const std::string& what) {
      // Appended: GCC 12 at -O2 sees a false overlap (-Wrestrict) in "(" + string.
      if (differences++ == 0) first = std::string("(").append(std::to_string(r)).append(",").append(std::to_string(c)).append("): ").append(what);
    };
    for (int r = 0; r < rows_; ++r) {
      for (int c = 0; c < columns_; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        char32_t shows = cell.chars[0] == 0 ? U' ' : cell.chars[0];
        if (r >= kRows || c >= kColumns) {
          if (shows != U' ') differ(r, c, "outside the screen not blank");
          continue;
        }
        std::uint8_t character = video[2 * (r * kColumns + c)];
        std::uint8_t attribute = video[2 * (r * kColumns + c) + 1];
        if (shows != kCodePage437[character] || cell.chars[1] != 0 || cell.width != 1) {
          differ(r, c, "glyph U+" + std::to_string(shows) + " for byte " + std::to_string(character));
        }
        int foreground = attribute & 0x0F;
        int background = o.bright_background ? attribute >> 4 : attribute >> 4 & 0x07;
        bool blink = !o.bright_background && (attribute & 0x80) != 0;
        if (!SameColour(cell.fg, foreground, o.truecolor)) differ(r, c, "foreground of " + std::to_string(attribute));
        if (!SameColour(cell.bg, background, o.truecolor)) differ(r, c, "background of " + std::to_string(attribute));
        if (cell.attrs.blink != (blink ? 1u : 0u)) differ(r, c, "blink of " + std::to_string(attribute));
        if (cell.attrs.bold || cell.attrs.underline || cell.attrs.italic || cell.attrs.reverse || cell.attrs.strike) {
          differ(r, c, "attributes left over");
        }
      }
    }
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
    if (cursor.row != cursor_row || cursor.col != cursor_column) {
      differ(cursor.row, cursor.col, "cursor, not at (" + std::to_string(cursor_row) + "," + std::to_string(cursor_column) + ")");
    }
    if (!cursor_visible_) differ(cursor.row, cursor.col, "cursor hidden");
    return differences;
  }

  int bells() const { return bells_; }
  int scrolls() const { return scrolls_; }

 private:
  static bool SameColour(const VTermColor& got, int dos, bool truecolor) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&got) || VTERM_COLOR_IS_DEFAULT_BG(&got)) return false;
    if (truecolor) {
      const Rgb& want = kVgaPalette[static_cast<std::size_t>(dos)];
      return VTERM_COLOR_IS_RGB(&got) && got.rgb.red == want.red && got.rgb.green == want.green &&
             got.rgb.blue == want.blue;
    }
    return VTERM_COLOR_IS_INDEXED(&got) && got.indexed.idx == AnsiColour(dos);
  }

  int rows_;
  int columns_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  int bells_ = 0;
  int scrolls_ = 0;
  bool cursor_visible_ = true;
};

// THE PROOF: whatever the screens, the terminal shows video memory exactly.
TEST(Presenter, TerminalShowsVideoMemoryExactly) {
  struct Terminal {
    int rows;
    int columns;
    bool wrap;
  };
  const Terminal terminals[] = {{25, 80, true}, {25, 80, false}, {30, 100, true}};
  std::uint32_t seed = 1;
  for (const PresentOptions& o : kAllOptions) {
    for (const Terminal& t : terminals) {
      Changes changes(seed++);
      Emulator terminal(t.rows, t.columns, t.wrap);
      std::mt19937 scribbles(7);
      terminal.Scribble(scribbles);
      Presenter p(o);
      Screen video = changes.Picture();
      int bells = 0;
      for (int i = 0; i < 400; ++i) {
        if (i > 0) changes.Change(video);
        if (changes.Below(40) == 0) {
          p.term.shown_valid = 0;  // a resize or a foreign program
          terminal.Scribble(scribbles);
        }
        if (changes.Below(10) == 0) {
          p.term.bell_pending = static_cast<std::uint8_t>(1 + changes.Below(3));
          ++bells;
        }
        int row = changes.Below(kRows), column = changes.Below(kColumns);
        if (changes.Below(3) == 0) row = p.term.shown_cursor_row, column = p.term.shown_cursor_column;
        int scrolls = terminal.scrolls();
        const std::string out = p.Present(video, row, column);
        ASSERT_LE(zantest::MostSgrParameters(out), kMostSgrParameters) << Name(o) << ", present " << i;
        terminal.Write(out);
        ASSERT_EQ(terminal.scrolls(), scrolls) << Name(o) << ", present " << i << " scrolled the terminal";
        std::string first;
        int differences = terminal.Differences(video, row, column, o, first);
        ASSERT_EQ(differences, 0) << Name(o) << ", " << t.rows << "x" << t.columns << (t.wrap ? " wrap" : "")
                                  << ", present " << i << ": first " << first;
      }
      EXPECT_EQ(terminal.bells(), bells) << Name(o);
    }
  }
}

// A terminal made smaller than the screen, before the program hears of it,
// is never scrolled: what scrolls off the alternate screen would stay in
// the scroll-back of some terminals (rxvt-unicode). Narrower than 80 it
// has line wrap off, as the full screen sets it.
TEST(Presenter, ATerminalShorterThanTheScreenIsNeverScrolled) {
  struct Size {
    int columns;
    bool wrap;
  };
  for (const PresentOptions& o : kAllOptions) {
    for (Size size : {Size{80, true}, Size{80, false}, Size{70, false}}) {
      const bool wrap = size.wrap;
      Emulator terminal(18, size.columns, wrap);
      Changes changes(42);
      Presenter p(o);
      Screen video = changes.Picture();
      for (int i = 0; i < 200; ++i) {
        if (i > 0) changes.Change(video);
        if (changes.Below(20) == 0) p.term.shown_valid = 0;
        terminal.Write(p.Present(video, changes.Below(kRows), changes.Below(kColumns)));
        ASSERT_EQ(terminal.scrolls(), 0) << Name(o) << ", " << size.columns << (wrap ? " wrap" : "") << ", present " << i;
      }
    }
  }
}

#else  // ZAN_HAVE_VTERM

// Built without libvterm: the proof is reported as skipped, not left out.
TEST(Presenter, TerminalShowsVideoMemoryExactly) {
  GTEST_SKIP() << "built without libvterm (Debian: libvterm-dev), so no terminal emulator to play the output into";
}

#endif  // ZAN_HAVE_VTERM

}  // namespace
}  // namespace machine
