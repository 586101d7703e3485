// A model of the Linux console (the kernel's virtual terminal, TERM=linux)
// as far as the suite's output goes: UTF-8 glyphs, the cursor moves, erase,
// wrap, scrolling, and SGR with the console's own rules of intensity, which
// no terminal emulator follows:
//   90-97 select the foreground and set the intensity (bold, shown bright);
//   30-37 select it and leave the intensity as it is;
//   1 sets the intensity, 2 halves it, 22 and 0 clear it;
//   100-107 select the normal background, as 40-47 do.
// The foreground shown is the one selected, bright while the intensity is
// bold. What it does not know it records, so a test can fail on it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zantest {

class LinuxConsole {
 public:
  struct Cell {
    char32_t glyph = U' ';
    int foreground = 7;  // ANSI index shown, 0-15
    int background = 0;  // ANSI index, 0-7
    bool blink = false;
    bool half = false;  // half intensity: no PC colour
  };

  // onlcr: the tty turns LF into CR LF (cooked output, as for lines).
  LinuxConsole(int rows, int columns, bool onlcr);

  void Write(std::string_view bytes);

  const Cell& At(int row, int column) const { return cells_[static_cast<std::size_t>(row * columns_ + column)]; }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  int scrolls() const { return scrolls_; }
  // Sequences the model does not know (the console may not either).
  const std::vector<std::string>& unknown() const { return unknown_; }

 private:
  void Byte(unsigned char b);
  void Glyph(char32_t c);
  void Sequence(char final);
  void Sgr();
  void LineFeed();
  void Erase(int from, int to);  // cells [from, to) of the screen

  int rows_;
  int columns_;
  bool onlcr_;
  std::vector<Cell> cells_;
  int row_ = 0;
  int column_ = 0;
  bool need_wrap_ = false;
  bool autowrap_ = true;
  // The pen: colours selected, intensity (0 normal, 1 bold, 2 half), blink.
  int foreground_ = 7;
  int background_ = 0;
  int intensity_ = 0;
  bool blink_ = false;
  // The parser.
  enum class State { kGround, kEscape, kCsi, kOsc, kOscEscape } state_ = State::kGround;
  std::string parameters_;
  char32_t utf8_ = 0;
  int utf8_left_ = 0;
  int scrolls_ = 0;
  std::vector<std::string> unknown_;
};

}  // namespace zantest
