// The asciicast writer: JSON strings escaped for every byte, the header and
// event lines; and a recording of the presenter's output, printed by
// Debian's asciinema into a terminal emulator, ends on the final screen.
#include "machine/pictures/asciicast.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/session/clock.h"
#include "machine/session/console_segment.h"
#include "machine/video/glyphs.h"
#include "machine/video/palette.h"
#include "machine/video/presenter.h"
#include "testing/folders.h"

#ifdef ZAN_HAVE_VTERM
#include <vterm.h>
#endif

namespace machine {
namespace {

namespace fs = std::filesystem;

// Compares exact output for plain text, escapes, whole UTF-8 characters of two to four bytes, and
// malformed sequences, where each rejected byte must yield its own U+FFFD. The last case checks
// that a quote after a bad byte is still escaped.
TEST(Asciicast, JsonStringsHoldEveryByteSafely) {
  struct Case {
    std::string text;
    const char* json;
  } const cases[] = {
      {"", R"("")"},
      {"plain text 123", R"("plain text 123")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\ZAN\\", R"("C:\\ZAN\\")"},
      {"a/b", R"("a/b")"},
      {"\x1b[0;38;2;170;0;0m", R"("\u001b[0;38;2;170;0;0m")"},
      {"\r\n\t\b\f\a", R"("\u000d\u000a\u0009\u0008\u000c\u0007")"},
      {std::string("\0\x1f\x7f", 3), R"("\u0000\u001f\u007f")"},
      {"\xe2\x96\x88\xe2\x96\x91 caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"\xe2\x96\x88\xe2\x96\x91 caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xc2\x85", "\"\xc2\x85\""},  // a C1 control is a character JSON takes as it is
      {"\x80", "\"\xef\xbf\xbd\""},                  // a continuation byte alone
      {"\xe2\x96", "\"\xef\xbf\xbd\xef\xbf\xbd\""},  // cut short
      {"\xe2\x96x", "\"\xef\xbf\xbd\xef\xbf\xbdx\""},
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},  // an overlong '/'
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate
      {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // above U+10FFFF
      {"\xff\"", "\"\xef\xbf\xbd\\\"\""},
  };
  for (const Case& c : cases) {
    // The leading "x" must survive: the function appends and may not overwrite what the caller has
    // gathered.
    std::string out = "x";
    AppendJsonString(out, c.text);
    EXPECT_EQ(out, std::string("x") + c.json) << "for " << testing::PrintToString(c.text);
  }
}

TEST(Asciicast, HeaderAndEventLines) {
  EXPECT_EQ(AsciicastHeader(80, 25, ""), "{\"version\": 2, \"width\": 80, \"height\": 25}\n");
  EXPECT_EQ(AsciicastHeader(80, 25, "Night \"Sky\" \xc3\xa9"),
            "{\"version\": 2, \"width\": 80, \"height\": 25, \"title\": \"Night \\\"Sky\\\" \xc3\xa9\"}\n");
  // The times cover zero padding (59 gives .000059) and a count too large for 32 bits: 86400000001
  // is one day and one microsecond.
  struct Case {
    std::int64_t micros;
    const char* line;
  } const cases[] = {
      {0, "[0.000000, \"o\", \"A\\u001b[H\"]\n"},
      {59, "[0.000059, \"o\", \"A\\u001b[H\"]\n"},
      {1234567, "[1.234567, \"o\", \"A\\u001b[H\"]\n"},
      {100000000, "[100.000000, \"o\", \"A\\u001b[H\"]\n"},
      {86400000001, "[86400.000001, \"o\", \"A\\u001b[H\"]\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendAsciicastEvent(out, c.micros, "A\x1b[H");
    EXPECT_EQ(out, c.line);
  }
}

#ifdef ZAN_HAVE_VTERM

using Screen = std::vector<std::uint8_t>;

// A cell is two bytes, character then attribute, row by row; at 80 columns, row 5, column 10
// starts at byte 2 * (5 * 80 + 10) = 820.
void Put(Screen& s, int row, int column, std::uint8_t character, std::uint8_t attribute) {
  s[2 * (row * kColumns + column)] = character;
  s[2 * (row * kColumns + column) + 1] = attribute;
}

// Returns the first executable match in PATH order, or an empty string. The usual folders are
// appended, so a short or unset PATH still finds an installed program.
std::string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = std::string(path != nullptr ? path : "") + ":/usr/local/bin:/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    // An empty entry, as in "a::b", is skipped; it would otherwise name a file in the root folder.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// `asciinema cat FILE`, which reads keys from a terminal of its own, with
// its standard output in `out_path` and its configuration in `home`.
int AsciinemaCat(const std::string& program, const std::string& cast, const std::string& out_path, const std::string& home) {
  // The child's terminal gets the size the recording was made for.
  winsize ws{};
  ws.ws_row = kRows;
  ws.ws_col = kColumns;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return -1;
  if (pid == 0) {
    // Only standard output moves to the file; input and errors stay on the new terminal. Going to
    // a file also spares the bytes the terminal's newline translation, which would break the byte
    // comparison.
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    execl(program.c_str(), program.c_str(), "cat", cast.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit ends the forked child without running the test
    // program's exit handlers or flushing its copied buffers.
    _exit(127);
  }
  // What it says on its terminal is drained; it ends within the minute.
  const std::int64_t deadline = MonotonicNanos() + 60'000'000'000LL;
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    // A program that hangs is killed and then reaped, so no zombie is left; the result is then 128
    // + 9 = 137, which the caller reports as a failure.
    if (MonotonicNanos() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    pollfd p{master, POLLIN, 0};
    char buffer[4096];
    // Reading keeps the child from blocking on a full terminal buffer. Once its side is closed
    // read fails at once, and the short sleep stops the loop from spinning until waitpid sees the
    // exit.
    if (poll(&p, 1, 50) > 0 && read(master, buffer, sizeof buffer) <= 0) usleep(10000);
  }
  close(master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The cells of an 80x25 terminal emulator that `bytes` were written to
// that differ from `video` (glyph, colours in 24 bits, blink); the first in `first`.
int Differences(const std::string& bytes, const Screen& video, std::string& first) {
  VTerm* vt = vterm_new(kRows, kColumns);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, bytes.data(), bytes.size());
  int differences = 0;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
      const std::uint8_t character = video[2 * (r * kColumns + c)];
      const std::uint8_t attribute = video[2 * (r * kColumns + c) + 1];
      const Rgb& fg = kVgaPalette[attribute & 0x0F];
      // Bit 7 is compared as blink below, so the background takes only bits 4 to 6.
      const Rgb& bg = kVgaPalette[attribute >> 4 & 0x07];
      // The emulator reports 0 for a cell nothing was written to, which looks the same as a space.
      const char32_t shows = cell.chars[0] == 0 ? U' ' : cell.chars[0];
      // A colour held as a palette index counts as a difference even if it would look alike,
      // because the recording must carry 24-bit colours.
      const bool right = shows == kCodePage437[character] && VTERM_COLOR_IS_RGB(&cell.fg) && cell.fg.rgb.red == fg.red &&
                         cell.fg.rgb.green == fg.green && cell.fg.rgb.blue == fg.blue && VTERM_COLOR_IS_RGB(&cell.bg) &&
                         cell.bg.rgb.red == bg.red && cell.bg.rgb.green == bg.green && cell.bg.rgb.blue == bg.blue &&
                         cell.attrs.blink == ((attribute & 0x80) != 0 ? 1u : 0u);
      // Each wrong cell is counted by the increment, but only the first one is described.
      if (!right && differences++ == 0) {
        first = std::to_string(r);  // appended: GCC 12 sees a false overlap in "(" + ...
        first.insert(first.begin(), '(');
        first.append(1, ',').append(std::to_string(c)).append(") byte ").append(std::to_string(character));
        first.append(" attribute ").append(std::to_string(attribute));
      }
    }
  }
  vterm_free(vt);
  return differences;
}

// Draws five frames, gathering each one's bytes both as cast events and in `sent`. asciinema's
// output must then equal `sent` byte for byte and, fed to the emulator, leave the last state of
// `video`.
TEST(Asciicast, AsciinemaPrintsARecordingThatEndsOnTheFinalScreen) {
  const std::string asciinema = FindProgram("asciinema");
  if (asciinema.empty()) GTEST_SKIP() << "asciinema is not installed (Debian: asciinema), so nothing plays the recording";
  // A real picture, then changes as programs make them: a row of blinking
  // text, a box, a bell, a cleared screen and a picture again.
  Screen video(kVideoBytes);
  {
    std::ifstream in(zantest::SourceDir() + "/command/testdata/dosbox/corpus/gh-enigma-bbs/MATRIX.ANS.dmp", std::ios::binary);
    // A dump shorter than the video memory fails here, since a short read sets the stream's fail
    // state.
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(video.data()), kVideoBytes));
  }
  // Kept to bring the picture back later, and as the wrong answer for the last check.
  const Screen picture = video;
  // term and shown serve all the frames, so the output is one continuous stream and not five
  // separate screens.
  TerminalState term{};
  Screen shown(kVideoBytes);
  const PresentOptions options{true, false};
  std::string cast = AsciicastHeader(kColumns, kRows, "MATRIX \"test\" \xc3\xa9");
  std::string sent;
  std::int64_t micros = 0;
  auto present = [&](int row, int column) {
    std::string out;
    Present(video.data(), row, column, term, shown.data(), options, out);
    AppendAsciicastEvent(cast, micros, out);
    sent += out;
    // Advanced after the event is written, so the first frame is at 0 and the fifth at 166668
    // microseconds.
    micros += 41667;  // 1/24 s
  };
  present(0, 0);
  // 9Eh is blinking yellow (14) on blue (1).
  for (int c = 0; c < 30; ++c) Put(video, 5, 10 + c, static_cast<std::uint8_t>("Blinking over the line \"\\ \xdb\xb1"[c % 26]), 0x9E);
  present(5, 40);
  for (int r = 8; r < 14; ++r) {
    // Rows 8 and 13 are the horizontal edges, the rows between are blank, all white on blue.
    for (int c = 20; c < 60; ++c) Put(video, r, c, r == 8 || r == 13 ? 0xCD : ' ', 0x1F);
  }
  term.bell_pending = 1;
  present(13, 59);
  for (int i = 0; i < kCells; ++i) Put(video, i / kColumns, i % kColumns, ' ', 0x07);
  present(0, 0);
  video = picture;
  // The bottom right cell is a delicate one, as a terminal may scroll after it is written. The
  // last check also relies on this cell differing from the picture.
  Put(video, 24, 79, 0xFE, 0xCA);
  present(24, 79);

  const fs::path dir = fs::temp_directory_path() / ("zan-cast-" + std::to_string(getpid()));
  fs::create_directories(dir / "home");
  {
    // The inner block closes the file, so the whole cast is on disk before asciinema opens it.
    std::ofstream file(dir / "test.cast", std::ios::binary);
    file << cast;
  }
  // The fresh home folder keeps the user's own asciinema configuration out of the run.
  const int code = AsciinemaCat(asciinema, dir / "test.cast", dir / "out", dir / "home");
  std::ifstream in(dir / "out", std::ios::binary);
  const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Removed before the assertion, which would leave the test and the folder behind.
  fs::remove_all(dir);
  ASSERT_EQ(code, 0) << "asciinema cat failed";
  EXPECT_EQ(printed.size(), sent.size());
  // Compared as a bool so that a failure does not print both long byte strings.
  EXPECT_TRUE(printed == sent) << "asciinema printed other bytes than the events hold";
  std::string first;
  EXPECT_EQ(Differences(printed, video, first), 0) << "first at " << first;
  // Guards the comparison itself: if Differences accepted everything, the check above would prove
  // nothing.
  EXPECT_NE(Differences(printed, picture, first), 0) << "the check sees a difference";
}

#else  // ZAN_HAVE_VTERM

// Keeps the test's name in builds without the emulator, so it shows as skipped instead of
// vanishing.
TEST(Asciicast, AsciinemaPrintsARecordingThatEndsOnTheFinalScreen) {
  GTEST_SKIP() << "built without libvterm (Debian: libvterm-dev), so no terminal emulator to play the recording into";
}

#endif  // ZAN_HAVE_VTERM

}  // namespace
}  // namespace machine
