// Shared by the program tests of zanpro: fixture folders of pictures, the
// browser screen as it must look cell by cell, and a readable difference of
// two screens. Screens are 4000 bytes, character then attribute, row by row.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "machine/session/clock.h"
#include "platform/invocation_token.h"
#include "platform/screen.h"
#include "testing/pseudo_terminal.h"
#include "testing/session_support.h"

namespace zanpro_test {

inline constexpr std::uint8_t kBlank = 0x07;
inline constexpr std::uint8_t kPanel = 0x3E;
inline constexpr std::uint8_t kBar = 0x1F;
inline constexpr std::uint8_t kSortBox = 0x1E;
inline constexpr std::uint8_t kPrompt = 0x4C;
inline constexpr std::uint8_t kPromptFrame = 0x4E;
inline constexpr std::uint8_t kErrorText = 0x4F;

// A screen as a test expects it, written cell by cell.
class ScreenImage {
 public:
  ScreenImage() : bytes_(zantest::FilledScreen(' ', kBlank)) {}
  explicit ScreenImage(std::string bytes) : bytes_(std::move(bytes)) {}

  void Put(int row, int column, std::string_view text, std::uint8_t attribute) {
    for (char ch : text) {
      std::size_t at = 2 * static_cast<std::size_t>(kScreenColumns * row + column);
      bytes_[at] = ch;
      bytes_[at + 1] = static_cast<char>(attribute);
      ++column;
    }
  }
  void Box(int top, int left, int width, int inner_rows, std::uint8_t attribute) {
    std::string fill(static_cast<std::size_t>(width - 2), '\xCD');
    // Built with append: GCC 12 at -O2 sees a false overlap (-Wrestrict) in
    // "literal" + string.
    Put(top, left, std::string("\xC9").append(fill).append("\xBB"), attribute);
    std::string inside = std::string("\xBA").append(static_cast<std::size_t>(width - 2), ' ').append("\xBA");
    for (int r = 1; r <= inner_rows; ++r) Put(top + r, left, inside, attribute);
    Put(top + inner_rows + 1, left, std::string("\xC8").append(fill).append("\xBC"), attribute);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A failure's box over a screen: one line in the middle, framed.
inline std::string WithErrorBox(const std::string& screen, const std::string& message) {
  ScreenImage s(screen);
  const int width = static_cast<int>(message.size()) + 2;
  const int left = (kScreenColumns - width) / 2;
  s.Box(10, left, width, 1, kPromptFrame);
  s.Put(11, left + 1, message, kErrorText);
  return s.bytes();
}

// A list entry: a blank, the DOS name, blanks up to 14 characters.
inline std::string Entry(const std::string& name) {
  std::string e = " " + name;
  if (e.size() < 14) e.append(14 - e.size(), ' ');
  return e;
}
inline const std::string kKilled = " **KILLED**   ";

// The frames and legends, drawn once.
inline void PutBrowserFrame(ScreenImage& s, int page_size) {
  s.Box(0, 0, 29, 22, kPanel);
  s.Box(0, 45, 35, 22, kPanel);
  s.Box(0, 29, 16, page_size, kPanel);
  struct Legend {
    int row, column;
    const char* text;
  };
  static const Legend legends[] = {
      {1, 3, "      ZAN Pro v2.60"},          {2, 3, "  an ANSI art browser"},
      {3, 3, "  by the ZAN Suite team"},      {3, 55, "  Display Keys"},
      {4, 55, "  ------------"},              {6, 47, "F1  = Export to KW Message"},
      {7, 47, "F2  = Shell to Ansi Editor"},  {8, 47, "F5  = Export to KW Color Text"},
      {10, 3, "        KEYS"},                {11, 3, "        ----"},
      {13, 3, "ALT-K   = Kill File"},         {14, 3, "ENTER   = View File"},
      {15, 3, "HOME    = Top of List"},       {16, 3, "END     = End of List"},
      {17, 3, "PGUP    = Page Up"},           {18, 3, "PGDN    = Page Down"},
      {19, 3, "ALT-S   = Sort File List"},    {20, 3, "A-Z     = File Jump"},
      {21, 3, "ESC     = Quit Program"},
  };
  for (const Legend& l : legends) s.Put(l.row, l.column, l.text, kPanel);
}

// The list rows of a page: entries page_start.. (1-based) of `entries`.
inline void PutPage(ScreenImage& s, const std::vector<std::string>& entries, int page_start, int selected_row) {
  int page_size = std::min<int>(20, static_cast<int>(entries.size()));
  for (int j = 1; j <= page_size; ++j) {
    s.Put(j, 30, entries[static_cast<std::size_t>(page_start + j - 2)], j == selected_row ? kBar : kPanel);
  }
}

inline std::vector<std::string> Entries(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names) out.push_back(Entry(n));
  return out;
}

// The whole browser screen for a list (entries, 1-based page start).
inline ScreenImage Browser(const std::vector<std::string>& entries, int page_start, int selected_row) {
  ScreenImage s;
  PutBrowserFrame(s, std::min<int>(20, static_cast<int>(entries.size())));
  PutPage(s, entries, page_start, selected_row);
  return s;
}

// "" when the screens are equal; else the first differing cells and rows.
inline std::string Diff(const std::string& actual, const std::string& expected) {
  std::string out;
  int shown = 0;
  std::vector<int> rows;
  for (int i = 0; i < kScreenCells; ++i) {
    if (actual[2 * i] == expected[2 * i] && actual[2 * i + 1] == expected[2 * i + 1]) continue;
    if (rows.empty() || rows.back() != i / 80) rows.push_back(i / 80);
    if (shown++ < 12) {
      char line[96];
      std::snprintf(line, sizeof line, "  (%d,%d): got %02X/%02X want %02X/%02X\n", i / 80, i % 80,
                    static_cast<std::uint8_t>(actual[2 * i]), static_cast<std::uint8_t>(actual[2 * i + 1]),
                    static_cast<std::uint8_t>(expected[2 * i]), static_cast<std::uint8_t>(expected[2 * i + 1]));
      out += line;
    }
  }
  if (shown == 0) return "";
  out = std::to_string(shown) + " cells differ\n" + out;
  for (int r : rows) {
    std::string got, want;
    for (int c = 0; c < kScreenColumns; ++c) {
      got += actual[2 * (kScreenColumns * r + c)];
      want += expected[2 * (kScreenColumns * r + c)];
    }
    out += "row " + std::to_string(r) + " got  [" + got + "]\n";
    out += "row " + std::to_string(r) + " want [" + want + "]\n";
  }
  return out;
}

// A small picture: a coloured line naming the picture, then a CR LF.
inline std::string SmallPicture(const std::string& label) {
  return "\x1b[1;33;44m" + label + "\x1b[0m\r\n";
}

inline void MakePictures(const zantest::TempDir& dir, const std::vector<std::string>& host_names) {
  for (const auto& n : host_names) dir.Write(n, SmallPicture(n));
}

// Host names numbered from `first`: PREFIX000.ANS and on, in byte order.
inline std::vector<std::string> Numbered(const std::string& prefix, int count, int first = 0) {
  std::vector<std::string> names;
  for (int i = first; i < first + count; ++i) {
    char n[32];
    std::snprintf(n, sizeof n, "%s%03d.ANS", prefix.c_str(), i);
    names.push_back(n);
  }
  return names;
}

// The environment every run gets: ZAN names the build's program directory,
// and ALT-K deletes outright (no test fills the user's own trash).
inline std::vector<std::string> ZanEnvironment(std::vector<std::string> more = {}) {
  more.insert(more.begin(), "ZAN_TRASH=0");
  more.insert(more.begin(), "ZAN=" + zantest::BinDir());
  return more;
}

// Starts zanpro in `dir` and waits until it waits for a key (or ends).
inline zantest::Session::State StartZanpro(zantest::Session& s, const zantest::TempDir& dir,
                                           const std::vector<std::string>& args = {},
                                           const std::vector<std::string>& env = ZanEnvironment()) {
  unsetenv("ZAN");  // only the test says where the program directory is
  if (!s.Start(zantest::Program("zanpro"), args, dir.path(), env)) return zantest::Session::State::kExited;
  return s.WaitIdle();
}

inline std::uint32_t Ticks(zantest::Session& s) { return machine::Clock(s.segment().clock).Ticks(); }

// The program shows a picture (its row 0 is the picture's label) and waits
// in a slide wait that began at a tick from `first_tick` to now. The wait
// must not end one tick short of `units` x 18 ticks and must end at that
// length. Nothing waits real seconds: the clock jumps, and a typed key that
// the wait ignores wakes the program to read it. Returns the tick the clock
// was set to last: a wait that follows begins there or later.
inline std::uint32_t ExpectSlideWaitOf(zantest::Session& s, std::uint32_t first_tick, int units) {
  using State = zantest::Session::State;
  const std::string label = s.Line(0);
  const std::uint32_t now = Ticks(s);
  const std::uint32_t length = 18 * static_cast<std::uint32_t>(units);
  const std::uint32_t end_tick = (now + length) % machine::kTicksPerDay;
  EXPECT_LT((now + machine::kTicksPerDay - first_tick) % machine::kTicksPerDay + 1, length)
      << "the program took too long to reach its wait";
  s.DriveClock((first_tick + length - 1) % machine::kTicksPerDay, 1);
  EXPECT_EQ(s.Keys("x"), State::kWaitingForKeyOrClock);
  EXPECT_EQ(s.Line(0), label) << "the wait ended before " << length << " ticks";
  s.DriveClock(end_tick, 1);
  State after = s.Keys("x");
  EXPECT_TRUE(after == State::kExited || s.Line(0) != label) << "the wait did not end after " << length << " ticks";
  return end_tick;
}

// The screen that the command interpreter alone makes of a picture typed on
// a blank screen, and its cursor as two more bytes.
inline std::string TypedAlone(const zantest::TempDir& dir, const std::string& dos_name) {
  zantest::Session s;
  if (!s.Start(zantest::Program("zancom"), {"/C", "TYPE", dos_name}, dir.path(), {})) return s.error();
  s.WaitIdle();
  std::string screen = s.Screen();
  screen += static_cast<char>(s.CursorRow());
  screen += static_cast<char>(s.CursorColumn());
  s.End();
  return screen;
}

// The file a converter writes of a screen image (4000 bytes) on its own:
// started with the token and a name, it converts, waits for a key, ends.
inline std::string ConvertedAlone(const std::string& converter, const std::string& screen) {
  zantest::TempDir out;
  zantest::Session s;
  s.LoadScreen(screen.substr(0, kScreenBytes));
  if (!s.Start(zantest::Program(converter), {std::string(kInvocationToken) + "REF.ZAN"}, out.path(), {})) {
    return s.error();
  }
  s.Keys("x");
  s.WaitIdle();
  s.End();
  return out.Read("REF.ZAN");
}

// The sample gallery of the repository, copied into a fixture folder.
inline void CopySamples(const zantest::TempDir& dir, const std::vector<std::string>& host_names) {
  for (const auto& n : host_names) dir.Write(n, zantest::ReadFile(zantest::SourceDir() + "/samples/" + n));
}

// A zanpro (`program`) on a terminal, started from a shell in `dir`: once
// its list is drawn, `keys` move to a picture, ENTER views it and F2 edits
// it; after the editor has recorded its words in `record` (or the box has
// told that it could not start, or DOS's words that it may not be run), a
// key and ESC twice end zanpro, with 0.
// What the editor recorded ("" for none); zanpro's standard error in
// `errors`.
inline std::string F2OnATerminal(const std::string& program, const std::string& dir, const std::string& keys,
                                 std::vector<std::string> env, const std::string& record, std::string& errors) {
  std::remove(record.c_str());
  env.push_back("ZANT_RECORD=" + record);
  zantest::PseudoTerminal t;
  if (!t.Start({program}, dir, env)) return "not started: " + t.error();
  EXPECT_TRUE(t.ReadUntil([&] { return t.output().find("ZAN Pro") != std::string::npos; })) << t.output();
  t.Type(keys + "\r\x1bOQ");  // ENTER, F2
  const bool told = t.ReadUntil([&] {
    return !zantest::ReadFile(record).empty() ||
           t.output().find("*ERROR* Editor could not be started") != std::string::npos ||
           t.output().find("Bad command or file name") != std::string::npos;
  });
  EXPECT_TRUE(told) << t.output();
  // Keys for zanpro once it has the terminal back from the editor.
  EXPECT_TRUE(t.ReadUntil([&] { return t.Raw(); })) << t.output();
  // A lone ESC is told from a key's sequence by a pause after it: each key
  // once the one before has been answered.
  for (const char* key : {"x", "\x1b", "\x1b"}) {
    t.Type(key);
    EXPECT_TRUE(t.Settle()) << t.output();
  }
  EXPECT_EQ(t.Wait(), 0) << t.output();
  errors = t.error_output();
  return zantest::ReadFile(record);
}

}  // namespace zanpro_test
