// The whole picture as text: rows as coloured lines, and what the command
// interpreter leaves behind when it types a tall picture in a terminal
// (read back through a terminal emulator with a scroll-back) and into a pipe.
#include "machine/pictures/text_picture.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "machine/session/clock.h"
#include "machine/video/glyphs.h"
#include "machine/video/palette.h"
#include "machine/program/headless_session.h"
#include "testing/folders.h"
#include "testing/linux_console.h"
#include "testing/sgr_parameters.h"

#ifdef ZAN_HAVE_VTERM
#include <vterm.h>
#endif

extern char** environ;

namespace machine {
namespace {

using Row = std::array<std::uint8_t, 2 * kColumns>;

Row BlankRow(std::uint8_t attribute = 0x07) {
  Row r{};
  for (int c = 0; c < kColumns; ++c) {
    r[2 * c] = ' ';
    r[2 * c + 1] = attribute;
  }
  return r;
}

void Put(Row& r, int column, const std::string& text, std::uint8_t attribute) {
  for (std::size_t i = 0; i < text.size() && column + static_cast<int>(i) < kColumns; ++i) {
    r[2 * (column + i)] = static_cast<std::uint8_t>(text[i]);
    r[2 * (column + i) + 1] = attribute;
  }
}

std::string Line(const Row& r, TextColours colours, bool bright = false, int width = kColumns) {
  std::string out;
  ColourChanges changes;
  AppendRowLine(out, r.data(), TextOptions{colours, bright, width}, changes);
  return out;
}

TEST(RowLineTest, ColoursBlinkTrimmingAndWidth) {
  Row r = BlankRow();
  Put(r, 0, "Hi", 0x1E);      // yellow on blue
  Put(r, 2, "\xDB", 0x9C);    // light red, blinking, on blue
  Put(r, 3, "  ", 0x40);      // blanks on red: kept in colour
  Put(r, 5, "x", 0x07);
  struct Case {
    const char* name;
    TextColours colours;
    bool bright;
    int width;
    const char* line;
  };
  const Case cases[] = {
      {"plain", TextColours::kPlain, false, 80, "Hi\xE2\x96\x88  x\n"},
      {"16 colours, blink", TextColours::kSixteen, false, 80,
       "\x1b[0;93;44mHi\x1b[91;5m\xE2\x96\x88\x1b[41m  \x1b[0;37;40mx\x1b[0m\n"},
      // From light red to light grey: normal intensity too (22).
      {"bright background", TextColours::kSixteen, true, 80,
       "\x1b[0;93;44mHi\x1b[91;104m\xE2\x96\x88\x1b[41m  \x1b[22;37;40mx\x1b[0m\n"},
      // The reset and two 24-bit colours are 11 parameters: two sequences.
      {"24-bit", TextColours::kTruecolor, false, 3,
       "\x1b[0;38;2;255;255;85m\x1b[48;2;0;0;170mHi\x1b[38;2;255;85;85;5m\xE2\x96\x88\x1b[0m\n"},
      {"cut at two cells", TextColours::kSixteen, false, 2, "\x1b[0;93;44mHi\x1b[0m\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Line(r, c.colours, c.bright, c.width), c.line) << c.name;

  // Blanks on black are left out at the end, a blink on black too; in plain
  // text any trailing blank goes.
  Row tail = BlankRow();
  Put(tail, 0, "a", 0x07);
  Put(tail, 1, "  ", 0x87);
  EXPECT_EQ(Line(tail, TextColours::kSixteen), "\x1b[0;37;40ma\x1b[0m\n");
  EXPECT_EQ(Line(tail, TextColours::kSixteen, true), "\x1b[0;37;40ma\x1b[100m  \x1b[0m\n");
  EXPECT_EQ(Line(BlankRow(0x40), TextColours::kPlain), "\n");
  EXPECT_FALSE(RowHoldsAnything(BlankRow(0x40).data(), TextOptions{TextColours::kPlain}));
  EXPECT_TRUE(RowHoldsAnything(BlankRow(0x40).data(), TextOptions{TextColours::kSixteen}));
}

// The changes a line has taken are remembered for the next lines, whatever
// their options: lines that share what was learnt are the lines each would
// be alone, over rows of blanks, blinks and glyphs in every attribute.
TEST(RowLineTest, ChangesLearntServeEveryLineAfter) {
  std::mt19937 random(25);
  const std::uint8_t glyphs[] = {' ', 0x00, 0xFF, 0xDB, 0xB1, 'a', 0xDC};
  std::vector<Row> rows(300);
  for (Row& r : rows) {
    std::uint8_t attribute = static_cast<std::uint8_t>(random());
    for (int c = 0; c < kColumns; ++c) {
      if (random() % 3 == 0) attribute = static_cast<std::uint8_t>(random());
      r[2 * c] = glyphs[random() % sizeof glyphs];
      r[2 * c + 1] = attribute;
    }
  }
  ColourChanges shared;
  for (const Row& r : rows) {
    for (TextColours colours : {TextColours::kSixteen, TextColours::kTruecolor, TextColours::kPlain}) {
      for (bool bright : {false, true}) {
        std::string line;
        AppendRowLine(line, r.data(), TextOptions{colours, bright, kColumns}, shared);
        ASSERT_EQ(line, Line(r, colours, bright)) << static_cast<int>(colours) << " bright " << bright;
      }
    }
  }
}

TEST(ColourDepth, TwentyFourBitsOnlyWhereTheyArrive) {
  struct Case {
    const char* name;
    ColourEnvironment e;  // setting, COLORTERM, TERM, STY, TMUX
    bool truecolor;
  };
  const Case cases[] = {
      {"COLORTERM truecolor", {nullptr, "truecolor", "xterm-256color", nullptr, nullptr}, true},
      {"COLORTERM 24bit", {nullptr, "24bit", "xterm-256color", nullptr, nullptr}, true},
      {"COLORTERM of another kind", {nullptr, "yes", "xterm-256color", nullptr, nullptr}, false},
      {"nothing says so", {nullptr, nullptr, "xterm-256color", nullptr, nullptr}, false},
      {"the terminfo entry says RGB", {nullptr, nullptr, "xterm-direct", nullptr, nullptr}, true},
      {"no TERM", {nullptr, nullptr, nullptr, nullptr, nullptr}, false},
      // GNU screen drops 24-bit colour; its windows inherit COLORTERM.
      {"GNU screen: STY", {nullptr, "truecolor", "xterm-256color", "1234.pts-0.host", nullptr}, false},
      {"GNU screen: TERM", {nullptr, "truecolor", "screen.xterm-256color", nullptr, nullptr}, false},
      {"GNU screen in tmux", {nullptr, "truecolor", "screen", "1234.pts-0.host", "/tmp/tmux-0/default,1,0"}, false},
      {"GNU screen, terminfo aside", {nullptr, nullptr, "xterm-direct", "1234.pts-0.host", nullptr}, false},
      {"an empty STY is none", {nullptr, "truecolor", "xterm-256color", "", nullptr}, true},
      // tmux converts 24-bit colour for the terminal outside itself.
      {"tmux, TERM screen", {nullptr, "truecolor", "screen", nullptr, "/tmp/tmux-0/default,1,0"}, true},
      {"tmux, TERM tmux-256color", {nullptr, "truecolor", "tmux-256color", nullptr, "/tmp/tmux-0/default,1,0"}, true},
      // The setting decides either way.
      {"setting 1 in GNU screen", {"1", nullptr, "screen", "1234.pts-0.host", nullptr}, true},
      {"setting 0 against COLORTERM", {"0", "truecolor", "xterm-direct", nullptr, nullptr}, false},
      {"setting of another kind", {"yes", "truecolor", "xterm-256color", nullptr, nullptr}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TakesTruecolor(c.e, [](std::string_view term) { return term == "xterm-direct"; }), c.truecolor)
        << c.name;
  }
}

std::string Zancom() { return zantest::Program("zancom"); }

// What the driver made of the picture: every row the session scrolled off,
// then the screen down to the cursor's row.
std::vector<Row> TypedHeadless(const std::string& path) {
  HeadlessSession session;
  std::string error;
  EXPECT_TRUE(session.Start({Zancom(), "/C", "TYPE", path}, "", {}, error)) << error;
  while (session.Wait(MonotonicNanos() + 20'000'000'000LL) != HeadlessSession::Event::kExited) {
  }
  const SegmentData& s = session.segment();
  std::vector<Row> rows;
  for (std::uint64_t n = FirstKeptRow(s.history); n < s.history.added; ++n) {
    Row r;
    std::memcpy(r.data(), HistoryRow(s.history, n), r.size());
    rows.push_back(r);
  }
  for (int i = 0; i <= s.cursor_row; ++i) {
    Row r;
    std::memcpy(r.data(), s.video + i * 2 * kColumns, r.size());
    rows.push_back(r);
  }
  return rows;
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    if (v.rfind("ZANRT_", 0) == 0 || v.rfind("COLORTERM=", 0) == 0 || v.rfind("NO_COLOR=", 0) == 0 ||
        v.rfind("ZAN_BRIGHT_BACKGROUND=", 0) == 0 || v.rfind("TERM=", 0) == 0 || v.rfind("STY=", 0) == 0 ||
        v.rfind("TMUX=", 0) == 0 || v.rfind("ZAN_TRUECOLOR=", 0) == 0) {
      continue;
    }
    env.push_back(v);
  }
  bool term_given = false;
  for (const std::string& e : extra) term_given = term_given || e.rfind("TERM=", 0) == 0;
  if (!term_given) env.emplace_back("TERM=xterm");
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

[[noreturn]] void Exec(const std::vector<std::string>& argv, std::vector<std::string> env) {
  std::vector<char*> a, e;
  std::vector<std::string> args = argv;
  for (auto& x : args) a.push_back(x.data());
  a.push_back(nullptr);
  for (auto& x : env) e.push_back(x.data());
  e.push_back(nullptr);
  execve(a[0], a.data(), e.data());
  _exit(127);
}

// Everything a program writes to `fd` until it closes, and its exit code.
std::string ReadToEnd(int fd, pid_t pid, int& exit_code) {
  std::string out;
  char buffer[8192];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;  // end of file, or EIO once the pty's last user is gone
    out.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return out;
}

// The command in a pseudo-terminal of the given size; what it wrote. When
// `when` has appeared in the output, `keys` are typed.
std::string InTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& env, int rows,
                       int columns, int& exit_code, const std::string& when = "", const std::string& keys = "") {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  int master = -1;
  std::vector<std::string> child_env = ChildEnvironment(env);
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) Exec(argv, child_env);
  std::string out;
  if (!when.empty()) {
    std::int64_t deadline = MonotonicNanos() + 20'000'000'000LL;
    char buffer[8192];
    while (out.find(when) == std::string::npos && MonotonicNanos() < deadline) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  out += ReadToEnd(master, pid, exit_code);
  close(master);
  return out;
}

// Starts the command with standard output a pipe and no terminal at all;
// `out` is the pipe's reading end.
pid_t StartIntoPipe(const std::vector<std::string>& argv, const std::vector<std::string>& env, int& out) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  std::vector<std::string> child_env = ChildEnvironment(env);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(ends[1], 1);
    close(ends[0]);
    close(ends[1]);
    Exec(argv, child_env);
  }
  close(ends[1]);
  out = ends[0];
  return pid;
}

std::string IntoPipe(const std::vector<std::string>& argv, const std::vector<std::string>& env, int& exit_code) {
  int out = -1;
  const pid_t pid = StartIntoPipe(argv, env, out);
  std::string text = ReadToEnd(out, pid, exit_code);
  close(out);
  return text;
}

TEST(WholePictureTest, AnEndlessInputIsTypedAsItComes) {
  // Unix line ends and no end of file: the rows come out while the input
  // goes on, so TYPE holds no more than a bounded part of it.
  char fifo[] = "/tmp/zan-endless-XXXXXX";
  ASSERT_NE(mkdtemp(fifo), nullptr);
  const std::string path = std::string(fifo) + "/input";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // The writer's end open before zancom starts: a FIFO with no writer yet
  // reads as ended, and a writer's open after zancom has gone would wait
  // for a reader for ever.
  int input = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(input, 0);
  int output = -1;
  const pid_t pid = StartIntoPipe({Zancom(), "/C", "TYPE", path}, {"NO_COLOR=1"}, output);
  const std::string line = "an endless row\n";
  std::string block;
  while (block.size() < 65536) block += line;
  std::size_t lines = 0;
  std::size_t written = 0;
  std::int64_t deadline = MonotonicNanos() + 20'000'000'000LL;
  // Writes go on for as long as the test reads: there is no end of input.
  while (lines < 100000 && MonotonicNanos() < deadline) {
    pollfd p[2] = {{input, POLLOUT, 0}, {output, POLLIN, 0}};
    if (poll(p, 2, 1000) <= 0) continue;
    if (p[0].revents & POLLOUT) {
      const ssize_t n = write(input, block.data() + written % line.size(), block.size() - line.size());
      if (n > 0) written += static_cast<std::size_t>(n);
    }
    if (p[1].revents & POLLIN) {
      char buffer[65536];
      const ssize_t n = read(output, buffer, sizeof buffer);
      if (n <= 0) break;
      lines += static_cast<std::size_t>(std::count(buffer, buffer + n, '\n'));
    }
  }
  EXPECT_GE(lines, 100000u) << "rows typed before the input ended, of " << written / line.size() << " written";
  close(input);
  int exit_code = -1;
  ReadToEnd(output, pid, exit_code);
  close(output);
  EXPECT_EQ(exit_code, 0);
  unlink(path.c_str());
  rmdir(fifo);
}

// The first difference between the Linux console and the rows it is to
// show from its top, by the console's rules (testing/linux_console.h), or ""
// when there is none. Cells past the last one that shows must be blank.
std::string LinuxDifference(const zantest::LinuxConsole& console, const std::vector<Row>& want) {
  for (std::size_t r = 0; r < want.size(); ++r) {
    int shown = kColumns;
    while (shown > 0 && kCodePage437[want[r][2 * (shown - 1)]] == U' ' && (want[r][2 * (shown - 1) + 1] & 0x70) == 0) {
      --shown;
    }
    for (int c = 0; c < kColumns; ++c) {
      const zantest::LinuxConsole::Cell& cell = console.At(static_cast<int>(r), c);
      const std::string where = "row " + std::to_string(r) + " column " + std::to_string(c) + ": ";
      if (c >= shown) {
        if (cell.glyph != U' ' || cell.background != 0) return where + "should be empty";
        continue;
      }
      const std::uint8_t ch = want[r][2 * c];
      const std::uint8_t attribute = want[r][2 * c + 1];
      if (cell.glyph != kCodePage437[ch]) return where + "glyph";
      if (cell.background != AnsiColour(attribute >> 4 & 7)) return where + "background";
      if (kCodePage437[ch] == U' ') continue;  // a blank's foreground does not show
      if (cell.foreground != AnsiColour(attribute & 0x0F) || cell.half) {
        return where + "foreground " + std::to_string(cell.foreground) + " for attribute " + std::to_string(attribute);
      }
      if (cell.blink != ((attribute & 0x80) != 0)) return where + "blink";
    }
  }
  return "";
}

// A real picture with bright and normal colours side by side, typed with
// TERM=linux at a prompt and into a pipe (less -R on the console): every
// cell as the console shows it is the cell the driver made.
TEST(WholePictureTest, OnTheLinuxConsoleEveryCellIsRight) {
  const std::string path = zantest::SourceDir() + "/testdata/corpus/gh-enigma-bbs/ONELINER.ANS";
  const std::vector<Row> want = TypedHeadless(path);
  ASSERT_GT(want.size(), 20u);
  const int rows = static_cast<int>(want.size()) + 1;
  int exit_code = -1;
  const std::string typed = InTerminal({Zancom(), "/C", "TYPE", path}, {"TERM=linux"}, 25, 80, exit_code);
  EXPECT_EQ(exit_code, 0);
  zantest::LinuxConsole prompt(rows, kColumns, false);  // the pty has made LF into CR LF
  prompt.Write(typed);
  EXPECT_EQ(LinuxDifference(prompt, want), "") << "at a prompt";
  EXPECT_TRUE(prompt.unknown().empty()) << prompt.unknown().front();

  const std::string piped = IntoPipe({Zancom(), "/C", "TYPE", path}, {"TERM=linux"}, exit_code);
  EXPECT_EQ(exit_code, 0);
  zantest::LinuxConsole pager(rows, kColumns, true);
  pager.Write(piped);
  EXPECT_EQ(LinuxDifference(pager, want), "") << "into a pipe";
  EXPECT_TRUE(pager.unknown().empty()) << pager.unknown().front();
}

#ifdef ZAN_HAVE_VTERM

// A tall picture: numbered rows in changing colours (bright, blinking and
// coloured-blank ones among them), the last without a line end, so that
// the cursor stays on a row that holds something.
std::string TallPicture(int rows) {
  std::string ans;
  for (int i = 0; i < rows; ++i) {
    char text[96];
    std::snprintf(text, sizeof text, "\x1b[0;%s%d;%dm%srow %03d \xB0\xB1\xB2\xDB", i % 2 ? "1;" : "", 30 + i % 8,
                  40 + (i / 3) % 8, i % 5 == 0 ? "\x1b[5m" : "", i);
    ans += text;
    if (i % 7 == 0) ans += "\x1b[44m    ";  // coloured blanks at the end
    ans += "\x1b[0m";
    ans += i + 1 < rows ? "\r\n" : "the end";
  }
  return ans;
}

std::string WriteTemp(const std::string& bytes) {
  char path[] = "/tmp/zan-text-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  return path;
}


// A terminal emulator with a scroll-back: the rows pushed off its top are
// kept, cell by cell.
class ScrollBackTerminal {
 public:
  ScrollBackTerminal(int rows, int columns) : rows_(rows), columns_(columns) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    callbacks_.sb_pushline = [](int cols, const VTermScreenCell* cells, void* user) {
      auto* self = static_cast<ScrollBackTerminal*>(user);
      self->scroll_back_.emplace_back(cells, cells + cols);
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ScrollBackTerminal(const ScrollBackTerminal&) = delete;
  ScrollBackTerminal& operator=(const ScrollBackTerminal&) = delete;
  ~ScrollBackTerminal() { vterm_free(vt_); }

  void Write(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // The scroll-back, then the screen, empty rows at the end left out.
  std::vector<std::vector<VTermScreenCell>> Lines() const {
    std::vector<std::vector<VTermScreenCell>> lines = scroll_back_;
    for (int r = 0; r < rows_; ++r) {
      std::vector<VTermScreenCell> row(static_cast<std::size_t>(columns_));
      for (int c = 0; c < columns_; ++c) vterm_screen_get_cell(screen_, VTermPos{r, c}, &row[static_cast<std::size_t>(c)]);
      lines.push_back(row);
    }
    while (!lines.empty() && Empty(lines.back())) lines.pop_back();
    return lines;
  }

 private:
  static bool Empty(const std::vector<VTermScreenCell>& row) {
    for (const VTermScreenCell& c : row) {
      if ((c.chars[0] != 0 && c.chars[0] != U' ') || !VTERM_COLOR_IS_DEFAULT_BG(&c.bg)) return false;
    }
    return true;
  }
  int rows_;
  int columns_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  std::vector<std::vector<VTermScreenCell>> scroll_back_;
};

bool SameColour(const VTermColor& got, int dos, TextColours colours) {
  if (colours == TextColours::kTruecolor) {
    const Rgb& want = kVgaPalette[static_cast<std::size_t>(dos)];
    return VTERM_COLOR_IS_RGB(&got) && got.rgb.red == want.red && got.rgb.green == want.green &&
           got.rgb.blue == want.blue;
  }
  return VTERM_COLOR_IS_INDEXED(&got) && got.indexed.idx == AnsiColour(dos);
}

bool BlankGlyph(std::uint8_t ch) { return kCodePage437[ch] == U' '; }

// The first difference between what the terminal holds and the rows, cell
// by cell (glyph, colours, blink), or "" when there is none. Cells past the
// last one that shows (a blank on black) must be blank in the terminal's
// own colours; cells past `width` are not there.
std::string FirstDifference(const std::vector<std::vector<VTermScreenCell>>& got, const std::vector<Row>& want,
                            const TextOptions& o) {
  if (got.size() != want.size()) {
    return "the terminal holds " + std::to_string(got.size()) + " rows, not " + std::to_string(want.size());
  }
  for (std::size_t r = 0; r < want.size(); ++r) {
    const int width = std::min<int>(o.width, static_cast<int>(got[r].size()));
    int shown = width;
    while (shown > 0) {
      const std::uint8_t ch = want[r][2 * (shown - 1)];
      const std::uint8_t attribute = want[r][2 * (shown - 1) + 1];
      const int background = o.bright_background ? attribute >> 4 : attribute >> 4 & 7;
      if (!BlankGlyph(ch) || (o.colours != TextColours::kPlain && background != 0)) break;
      --shown;
    }
    for (int c = 0; c < static_cast<int>(got[r].size()); ++c) {
      const VTermScreenCell& cell = got[r][static_cast<std::size_t>(c)];
      const char32_t glyph = cell.chars[0] == 0 ? U' ' : cell.chars[0];
      const std::string where = "row " + std::to_string(r) + " column " + std::to_string(c) + ": ";
      if (c >= shown) {
        if (glyph != U' ' || !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return where + "should be empty";
        continue;
      }
      const std::uint8_t ch = want[r][2 * c];
      const std::uint8_t attribute = want[r][2 * c + 1];
      if (glyph != kCodePage437[ch]) return where + "glyph";
      if (o.colours == TextColours::kPlain) {
        if (!VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) || !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return where + "coloured";
        continue;
      }
      const int background = o.bright_background ? attribute >> 4 : attribute >> 4 & 7;
      if (!SameColour(cell.bg, background, o.colours)) return where + "background";
      if (BlankGlyph(ch)) continue;  // a blank's foreground does not show
      if (!SameColour(cell.fg, attribute & 0x0F, o.colours)) return where + "foreground";
      const bool blink = !o.bright_background && (attribute & 0x80) != 0;
      if (cell.attrs.blink != (blink ? 1u : 0u)) return where + "blink";
      if (cell.attrs.bold) return where + "bold";
    }
  }
  return "";
}

struct ColourCase {
  const char* name;
  std::vector<std::string> env;
  TextOptions options;
};

const std::vector<ColourCase>& ColourCases() {
  static const std::vector<ColourCase> cases = {
      {"16 colours", {}, TextOptions{TextColours::kSixteen, false}},
      {"24-bit", {"COLORTERM=truecolor"}, TextOptions{TextColours::kTruecolor, false}},
      {"bright backgrounds", {"ZAN_BRIGHT_BACKGROUND=1"}, TextOptions{TextColours::kSixteen, true}},
  };
  return cases;
}

TEST(WholePictureTest, TypedAtAPromptEveryRowIsLeftInTheScrollBackInOrder) {
  const std::string path = WriteTemp(TallPicture(90));
  const std::vector<Row> want = TypedHeadless(path);
  ASSERT_EQ(want.size(), 90u);  // 65 scrolled off, 25 on the screen
  for (const ColourCase& k : ColourCases()) {
    for (int columns : {80, 50}) {
      int exit_code = -1;
      const std::string out = InTerminal({Zancom(), "/C", "TYPE", path}, k.env, 25, columns, exit_code);
      EXPECT_EQ(exit_code, 0) << k.name;
      EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos) << k.name << ": never the full screen";
      ScrollBackTerminal terminal(25, columns);
      terminal.Write(out);
      TextOptions o = k.options;
      o.width = columns;
      EXPECT_EQ(FirstDifference(terminal.Lines(), want, o), "") << k.name << ", " << columns << " columns";
    }
  }
  unlink(path.c_str());
}

TEST(WholePictureTest, RowsScrolledUnderTheFullScreenStayOffTheScrollBack) {
  // A program of the suite has the full screen when it starts the command
  // interpreter (as the browser's viewer does): only the last screen stays.
  const std::string path = WriteTemp(TallPicture(90));
  int exit_code = -1;
  const std::string out = InTerminal({zantest::Program("zant_runchild"), Zancom(), "/C", "TYPE", path},
                                     {}, 25, 80, exit_code);
  EXPECT_EQ(exit_code, 0);
  ASSERT_NE(out.find("\x1b[?1049h"), std::string::npos) << "the full screen was taken";
  ScrollBackTerminal terminal(25, 80);
  terminal.Write(out);
  const std::vector<Row> all = TypedHeadless(path);
  const std::vector<Row> last_screen(all.end() - kRows, all.end());
  EXPECT_EQ(FirstDifference(terminal.Lines(), last_screen, TextOptions{}), "");
  unlink(path.c_str());
}

TEST(WholePictureTest, RowsScrolledOffBeforeTheFullScreenStayInTheScrollBack) {
  // 40 lines: 16 scroll off before the program waits for a key and takes
  // the full screen; the 24 on the screen are left at its end.
  int exit_code = -1;
  const std::string out = InTerminal({zantest::Program("zant_lines"), "40"}, {}, 25, 80, exit_code,
                                     "\x1b[?1049h", "x");
  EXPECT_EQ(exit_code, 0);
  ScrollBackTerminal terminal(25, 80);
  terminal.Write(out);
  std::vector<Row> want;
  for (int i = 0; i < 40; ++i) {
    Row r = BlankRow();
    char line[16];
    std::snprintf(line, sizeof line, "line %03d", i);
    Put(r, 0, line, 0x07);
    want.push_back(r);
  }
  EXPECT_EQ(FirstDifference(terminal.Lines(), want, TextOptions{}), "");
}

TEST(WholePictureTest, IntoAPipeTheLinesReadBackAsScreenAndHistory) {
  const std::string path = WriteTemp(TallPicture(90));
  const std::vector<Row> want = TypedHeadless(path);
  std::vector<ColourCase> cases = ColourCases();
  cases.push_back({"NO_COLOR", {"NO_COLOR=1", "COLORTERM=truecolor"}, TextOptions{TextColours::kPlain, false}});
  for (const ColourCase& k : cases) {
    int exit_code = -1;
    const std::string out = IntoPipe({Zancom(), "/C", "TYPE", path}, k.env, exit_code);
    EXPECT_EQ(exit_code, 0) << k.name;
    // Colours only: every control sequence is an SGR.
    for (std::size_t at = out.find('\x1b'); at != std::string::npos; at = out.find('\x1b', at + 1)) {
      std::size_t end = out.find_first_not_of("0123456789;", at + 2);
      ASSERT_TRUE(out.compare(at, 2, "\x1b[") == 0 && end != std::string::npos && out[end] == 'm')
          << k.name << ": " << out.substr(at, 12);
    }
    EXPECT_LE(zantest::MostSgrParameters(out), kMostSgrParameters) << k.name;
    // Each line ends its colours.
    std::size_t lines = 0;
    for (std::size_t at = out.find('\n'); at != std::string::npos; at = out.find('\n', at + 1), ++lines) {
      const std::size_t start = at == 0 ? 0 : out.rfind('\n', at - 1) + 1;
      if (out.find('\x1b', start) < at) {
        EXPECT_EQ(out.compare(at - 4, 4, "\x1b[0m"), 0) << k.name << " line " << lines;
      }
    }
    EXPECT_EQ(lines, want.size()) << k.name;
    ScrollBackTerminal terminal(static_cast<int>(want.size()) + 2, kColumns);
    std::string crlf;
    for (char c : out) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    terminal.Write(crlf);
    EXPECT_EQ(FirstDifference(terminal.Lines(), want, k.options), "") << k.name;
  }
  unlink(path.c_str());
}

#else

TEST(WholePictureTest, NeedsLibvterm) { GTEST_SKIP() << "libvterm-dev is not installed: the read-back tests need it"; }

#endif

}  // namespace
}  // namespace machine
