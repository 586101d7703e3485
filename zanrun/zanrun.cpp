// zanrun: runs a program of the suite in a new console session without a
// terminal, types keys into it whenever it waits for one, and writes the
// screen at the end: as an image, as text, as a PNG picture; with --all the
// rows the session scrolled off come first.
//
//   zanrun [--keys KEYS] [--screen FILE] [--text] [--png FILE] [--all]
//          [--font FILE] [--cell-width 8|9] [--bright-background] [--sauce]
//          [--columns N] [--screen-in FILE] [--clock-rate N] [--baud N]
//          [--timeout SECONDS] [--gif FILE] [--cast FILE] [--] PROGRAM [ARG...]
//   zanrun --help | --version
//
// Exit status: PROGRAM's exit code; 124 on time-out; 125 for zanrun's own errors.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/session/line_speed.h"
#include "machine/disk/host_files.h"
#include "machine/disk/shared_folders.h"
#include "machine/disk/whole_file_replace.h"
#include "machine/session/fd.h"
#include "machine/session/clock.h"
#include "machine/session/drawn_size.h"
#include "machine/session/history.h"
#include "machine/session/settings.h"
#include "machine/pictures/png_picture.h"
#include "machine/pictures/record_font.h"
#include "machine/pictures/sauce_texts.h"
#include "machine/pictures/typed_record.h"
#include "machine/video/code_pages.h"
#include "machine/video/psf_font.h"
#include "machine/program/host_options.h"
#include "machine/program/headless_session.h"
#include "machine/keyboard/session_keys.h"
#include "machine/terminal/terminal.h"
#include "machine/pictures/text_picture.h"
#include "zanrun/recording.h"

namespace {

constexpr int kOwnError = 125;
constexpr int kTimedOut = 124;

// Kept short: the manual page holds the rest.
constexpr std::string_view kUsage =
    "Usage: zanrun [--keys KEYS] [--screen FILE] [--text] [--png FILE] [--all]\n"
    "              [--font FILE] [--cell-width 8|9] [--bright-background] [--sauce]\n"
    "              [--columns N] [--screen-in FILE] [--clock-rate N] [--baud N]\n"
    "              [--timeout SECONDS] [--gif FILE] [--cast FILE] [--] PROGRAM [ARG...]\n"
    "Runs a program of the suite without a terminal, types KEYS whenever it\n"
    "waits for a key, and writes the screen at the end: as an image, as text\n"
    "or as a PNG picture; with --all the rows scrolled off come first.\n"
    "Exit status: PROGRAM's, 124 on time-out, 125 for zanrun's own errors.\n"
    "See zanrun(1).\n";

// Only before the program starts: once it runs, zanrun's failures end the
// session first (see main).
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "zanrun: %s\n", message.c_str());
  std::exit(kOwnError);
}

// A signal that ends zanrun ends its program first, through the program's
// break path; zanrun then ends as the signal asks.
volatile sig_atomic_t ending_signal = 0;
volatile sig_atomic_t program_group = 0;

void OnEndingSignal(int sig) {
  ending_signal = sig;
  if (program_group > 0) kill(-program_group, SIGTERM);
}

void CatchEndingSignals() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnEndingSignal;
  for (int s : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU}) sigaction(s, &sa, nullptr);
  // A closed pipe or a file past its size limit is a write error to tell.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

[[noreturn]] void Usage() { Fail("no program given (zanrun --help tells the usage)"); }

struct Options {
  std::string keys;
  std::string screen_out;
  bool text = false;
  std::string png;
  bool all = false;
  std::string font;  // the font file: --font, else ZAN_FONT, else the default
  bool font_chosen = false;  // by --font or ZAN_FONT: a record's font name does not change it
  int cell_width = 0;  // 0: not given; 8, or 9 as a followed record asks
  bool bright_background = false;
  bool sauce = false;  // ZAN_SAUCE=1 for the session
  std::string columns;  // ZAN_COLUMNS for the session: the width TYPE sets for every picture
  std::string screen_in;
  unsigned long clock_rate = 0;
  std::string baud;  // TYPE's line speed, handed to the session as ZAN_BAUD; empty: the environment's
  bool paced = false;  // a line speed is set, by --baud or ZAN_BAUD
  std::string gif;
  std::string cast;
  double timeout_s = 20;
  std::vector<std::string> program;
  machine::Settings settings;  // the runner's, read with its options
};

// The values of the options that take a number; a wrong one ends zanrun.
int CellWidthOf(const std::string& v) {
  if (v != "8" && v != "9") Fail("--cell-width is 8 or 9");
  return v[0] - '0';
}

std::string ColumnsOf(const std::string& v) {
  char* end = nullptr;
  const unsigned long n = std::strtoul(v.c_str(), &end, 10);
  if (v.empty() || v[0] < '1' || v[0] > '9' || *end != '\0' || n > static_cast<unsigned long>(machine::kMaxColumns)) {
    Fail("--columns needs a whole number from 1 to " + std::to_string(machine::kMaxColumns));
  }
  return v;
}

unsigned long ClockRateOf(const std::string& v) {
  char* end = nullptr;
  const unsigned long rate = std::strtoul(v.c_str(), &end, 10);
  if (v.empty() || *end != '\0' || rate == 0 || rate > 1000000) Fail("--clock-rate needs a whole number from 1 to 1000000");
  return rate;
}

double TimeoutOf(const std::string& v) {
  char* end = nullptr;
  const double seconds = std::strtod(v.c_str(), &end);
  // Infinity, NaN and times past 2^31 ms would overflow the deadline.
  if (v.empty() || *end != '\0' || !std::isfinite(seconds) || !(seconds > 0) || seconds * 1000 > 2147483648.0) {
    Fail("--timeout needs a number of seconds above 0 and at most 2147483.648 (zanrun --help tells the usage)");
  }
  return seconds;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  int i = 1;
  auto value = [&](const char* option) -> std::string {
    if (i + 1 >= argc) Fail(std::string(option) + " needs a value");
    return argv[++i];
  };
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "-h") a = "--help";
    // The program is the first word that is no option ("-" alone is one).
    if (a.size() < 2 || a[0] != '-') break;
    if (a == "--help") {
      machine::PrintUsage(kUsage);
      machine::EndAfterAnswer("zanrun");
    }
    if (a == "--version") {
      machine::PrintVersion("zanrun");
      machine::EndAfterAnswer("zanrun");
    }
    if (a == "--keys") {
      o.keys = value("--keys");
    } else if (a == "--screen") {
      o.screen_out = value("--screen");
    } else if (a == "--text") {
      o.text = true;
    } else if (a == "--png") {
      o.png = value("--png");
    } else if (a == "--all") {
      o.all = true;
    } else if (a == "--font") {
      o.font = value("--font");
    } else if (a == "--cell-width") {
      o.cell_width = CellWidthOf(value("--cell-width"));
    } else if (a == "--bright-background") {
      o.bright_background = true;
    } else if (a == "--sauce") {
      o.sauce = true;
    } else if (a == "--columns") {
      o.columns = ColumnsOf(value("--columns"));
    } else if (a == "--screen-in") {
      o.screen_in = value("--screen-in");
    } else if (a == "--clock-rate") {
      o.clock_rate = ClockRateOf(value("--clock-rate"));
    } else if (a == "--baud") {
      o.baud = value("--baud");
      machine::LineSpeed speed;
      if (std::string e; !machine::ParseLineSpeed("--baud", o.baud.c_str(), speed, e)) {
        Fail(e + " (zanrun --help tells the usage)");
      }
      o.paced = !speed.instant();
    } else if (a == "--gif") {
      o.gif = value("--gif");
    } else if (a == "--cast") {
      o.cast = value("--cast");
    } else if (a == "--timeout") {
      o.timeout_s = TimeoutOf(value("--timeout"));
    } else {
      Fail("unknown option " + a + " (zanrun --help tells the usage)");
    }
  }
  for (; i < argc; ++i) o.program.emplace_back(argv[i]);
  if (o.program.empty()) Usage();
  if (o.all && !o.text && o.png.empty()) Fail("--all goes with --text or --png");
  // Read once the options are known: --help and --version need none.
  o.settings = machine::ReadSettings();
  o.font_chosen = !o.font.empty() || o.settings.font.has_value();
  o.font = machine::FontPath(o.font, o.settings.font);
  if (o.baud.empty()) {
    // The session's first program refuses a wrong one itself.
    o.paced = o.settings.line_speed_error.empty() && !o.settings.line_speed.instant();
  }
  return o;
}

void LoadScreen(machine::SegmentData& s, const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(path + ": " + std::strerror(errno));
  std::uint8_t buffer[machine::kMaxVideoBytes + 6];
  std::size_t total = 0;
  for (;;) {
    ssize_t n = read(fd, buffer + total, sizeof buffer - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
    if (total == sizeof buffer) break;
  }
  close(fd);
  // Another mode's image (see WriteScreen): its cells, the cursor, its width.
  const auto word = [&](std::size_t at) { return buffer[at] | buffer[at + 1] << 8; };
  const std::size_t wide = total >= 5 ? (total - 5) / (2 * machine::kRows) : 0;
  if (total >= 5 && total % (2 * machine::kRows) == 5 && wide >= 1 && wide <= machine::kMaxColumns &&
      static_cast<std::size_t>(word(total - 2)) == wide) {
    const int columns = static_cast<int>(wide);
    const std::size_t cells = 2 * machine::kRows * wide;
    if (buffer[cells] >= machine::kRows || word(cells + 1) >= columns) Fail(path + ": the cursor lies outside the screen");
    machine::SetTextMode(s, columns);
    std::memcpy(s.video, buffer, cells);
    s.cursor_row = buffer[cells];
    s.cursor_column = static_cast<std::uint16_t>(word(cells + 1));
    return;
  }
  if (total != machine::kVideoBytes && total != machine::kVideoBytes + 2) {
    Fail(path + ": a screen image has " + std::to_string(machine::kVideoBytes) + " bytes, or " +
         std::to_string(machine::kVideoBytes + 2) + " with the cursor (or 50 a column and 5 of another mode)");
  }
  std::memcpy(s.video, buffer, machine::kVideoBytes);
  if (total == machine::kVideoBytes + 2) {
    const std::uint8_t row = buffer[machine::kVideoBytes], column = buffer[machine::kVideoBytes + 1];
    if (row >= machine::kRows || column >= machine::kColumns) Fail(path + ": the cursor lies outside the screen");
    s.cursor_row = row;
    s.cursor_column = column;
  }
  machine::MarkDrawn(s.history, machine::kRows - 1);  // a screen to start from is drawn whole
}

// The screen and the rows scrolled off, copied out of the session once its
// programs no longer change them. Every row is `columns` cells: the widest
// mode among them, a narrower row filled out with blanks in 07h.
struct Snapshot {
  int mode_columns = machine::kColumns;  // the text mode's width at the end
  int columns = machine::kColumns;
  std::vector<std::uint8_t> video;    // the screen's 25 rows
  std::uint8_t cursor_row = 0;
  std::uint16_t cursor_column = 0;
  std::vector<std::uint8_t> history;  // the rows still kept, oldest first, down to the last drawn
  std::uint64_t dropped = 0;          // rows scrolled off before those
  int screen_rows = machine::kRows;   // the screen's rows down to the last drawn, with the history
  std::optional<machine::Sauce> record;  // of the picture typed last
  bool record_followed = false;          // its hints asked for by ZAN_SAUCE
  bool bright_background = false;        // what bit 7 showed at the end
};

// zanrun's say in what bit 7 shows: --bright-background is yes, whatever
// ZAN_BRIGHT_BACKGROUND says; else that setting, if any.
std::optional<bool> BrightBackgroundSetting(const Options& o) {
  return o.bright_background ? std::optional<bool>(true) : o.settings.bright_background;
}

// A row of `from` cells as one of `to` (at least as many).
void AppendRow(std::vector<std::uint8_t>& rows, const std::uint8_t* row, int from, int to) {
  rows.insert(rows.end(), row, row + 2 * from);
  for (int c = from; c < to; ++c) rows.insert(rows.end(), {' ', 0x07});
}

Snapshot TakeSnapshot(const machine::SegmentData& s, bool with_history, std::optional<bool> bright_setting) {
  Snapshot snap;
  const machine::ScrollHistory& h = s.history;
  snap.mode_columns = machine::ModeColumns(s.columns);
  snap.columns = snap.mode_columns;
  // The picture ends at its last drawn row (one row at the least), counted
  // in the history's slots as the rows are.
  std::uint64_t end = 0;
  if (with_history) {
    snap.dropped = machine::FirstKeptRow(h);
    end = std::max(h.drawn, snap.dropped + 1);
    for (std::uint64_t n = snap.dropped; n < std::min(h.added, end); n = machine::NextHistoryRow(h, n)) {
      snap.columns = std::max(snap.columns, machine::HistoryColumns(h, n));
    }
  }
  for (int r = 0; r < machine::kRows; ++r) {
    AppendRow(snap.video, s.video + 2 * r * snap.mode_columns, snap.mode_columns, snap.columns);
  }
  snap.cursor_row = s.cursor_row;
  snap.cursor_column = s.cursor_column;
  snap.record = machine::TypedRecordOf(s);
  snap.record_followed = s.typed_record.followed != 0;
  snap.bright_background = machine::BrightBackground(s, bright_setting);
  if (with_history) {
    for (std::uint64_t n = snap.dropped; n < std::min(h.added, end); n = machine::NextHistoryRow(h, n)) {
      AppendRow(snap.history, machine::HistoryRow(h, n), machine::HistoryColumns(h, n), snap.columns);
    }
    const std::uint64_t slots = static_cast<std::uint64_t>(machine::HistorySlots(snap.mode_columns));
    snap.screen_rows =
        end > h.added ? static_cast<int>(std::min<std::uint64_t>((end - h.added + slots - 1) / slots, machine::kRows)) : 0;
  }
  return snap;
}

// The outputs' bound: --timeout from the moment they start to be written,
// for the open and the writes of a FIFO, a terminal or a device.
std::int64_t output_deadline = 0;
bool output_timed_out = false;

// A descriptor's content by a path the writers can open (they take paths).
std::string PathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// What a writer said, without the path it was given.
std::string ReasonOf(const std::string& error, const std::string& written_to) {
  const std::string prefix = written_to + ": ";
  return error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error;
}

int MillisecondsLeft() {
  const std::int64_t left = (output_deadline - machine::MonotonicNanos()) / 1000000;
  return left < 0 ? 0 : static_cast<int>(left);
}

// Opens the FIFO, terminal or device at `path` for writing without waiting
// past the deadline: a FIFO with no reader yet is tried again until then.
int OpenDevice(const std::string& path, std::string& error) {
  for (;;) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if (errno != ENXIO) {
      error = std::strerror(errno);
      return -1;
    }
    if (MillisecondsLeft() == 0) {
      output_timed_out = true;
      error = "no reader came within the time-out";
      return -1;
    }
    poll(nullptr, 0, std::min(10, MillisecondsLeft()));
  }
}

// All of the content in `from` into `to`, waiting for room at most until the
// deadline when `bounded`; empty, or why not.
std::string Send(int from, int to, bool bounded) {
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t got = pread(from, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::strerror(errno);
    if (got == 0) return {};
    for (ssize_t done = 0; done < got;) {
      const ssize_t n = write(to, buffer + done, static_cast<std::size_t>(got - done));
      if (n > 0) {
        done += n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN && bounded) {
        struct pollfd p {to, POLLOUT, 0};
        if (MillisecondsLeft() > 0 && poll(&p, 1, MillisecondsLeft()) >= 0) continue;
        output_timed_out = true;
        return "no room to write within the time-out";
      }
      if (n < 0 && errno == EPIPE) return "its reader has gone";
      return std::strerror(n < 0 ? errno : EIO);
    }
    at += got;
  }
}

// The content made first, in memory, then written straight into standard
// output or the FIFO, terminal or device `path`; an error message, or empty.
std::string WriteDirectly(const std::string& path, bool to_standard_output,
                          const std::function<std::string(const std::string&)>& write) {
  const std::string name = path == "-" ? "standard output" : path;
  if (!to_standard_output) {
    struct stat entry {};
    if (lstat(path.c_str(), &entry) == 0 && machine::RefusedInSharedFolder(path, entry) != machine::DosError::kNone) {
      return name + ": not written: another user's FIFO or device in a shared folder";
    }
  }
  const int memory = memfd_create("zanrun-output", MFD_CLOEXEC);
  if (memory < 0) return name + ": " + std::strerror(errno);
  machine::Fd content(memory);
  if (const std::string e = write(PathOf(memory)); !e.empty()) return name + ": " + ReasonOf(e, PathOf(memory));
  std::string error;
  machine::Fd out(to_standard_output ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0) : OpenDevice(path, error));
  if (!out.ok()) return name + ": " + (error.empty() ? std::strerror(errno) : error);
  error = Send(memory, out.get(), !to_standard_output);
  if (error.empty() && out.Close() != 0) error = std::strerror(errno);
  return error.empty() ? std::string() : name + ": " + error;
}

// Writes `path` through `write` (which writes the file it is given: an
// error message, or empty), as the DOS programs write an export: "-" and a
// file that is our standard output are standard output; a FIFO, a terminal
// or a device is written directly, within the time-out; a regular or missing
// file is replaced whole (machine::ReplaceWholeFile), never through another
// user's link, never over another user's file in a shared folder or over a
// read-only one. An error message naming the file, or empty.
std::string WriteOut(const std::string& path, const std::function<std::string(const std::string&)>& write) {
  if (path == "-") return WriteDirectly(path, true, write);
  if (std::string link; machine::PlantedLinkOnPath(path, link)) {
    return path + ": not written: " + (link == path ? "" : link + " on its way is ") +
           "another user's link in a shared folder";
  }
  struct stat st {}, out {};
  const bool exists = stat(path.c_str(), &st) == 0;
  const bool is_stdout = exists && fstat(STDOUT_FILENO, &out) == 0 && machine::SameFile(st, out);
  if (is_stdout || (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) return WriteDirectly(path, is_stdout, write);
  const machine::ReplaceError e = machine::ReplaceWholeFile(path, machine::OtherLinks::kKeepOld, machine::Durability::kUnsynced, [&](int fd) -> machine::ReplaceError {
    const std::string error = write(PathOf(fd));
    if (error.empty()) return {};
    return {machine::DosError::kGeneralFailure, ReasonOf(error, PathOf(fd))};
  });
  if (!e.failed()) return {};
  return path + ": not written: " + e.why;
}

// The screen image and cursor into `path`; an error message, or empty.
// The 80-column mode's is the 4,000 bytes of its cells, the cursor's row and
// column; another mode's holds its cells, the cursor's row, its column in
// two bytes and the mode's width in two (low byte first), so its size
// tells it: 50 * width + 5 bytes.
std::string WriteScreen(const Snapshot& s, const std::string& path) {
  std::vector<std::uint8_t> image;
  for (int r = 0; r < machine::kRows; ++r) {
    const std::uint8_t* row = s.video.data() + 2 * r * s.columns;
    image.insert(image.end(), row, row + 2 * s.mode_columns);
  }
  image.push_back(s.cursor_row);
  if (s.mode_columns == machine::kColumns) {
    image.push_back(static_cast<std::uint8_t>(s.cursor_column));
  } else {
    for (const int n : {static_cast<int>(s.cursor_column), s.mode_columns}) {
      image.push_back(static_cast<std::uint8_t>(n & 0xFF));
      image.push_back(static_cast<std::uint8_t>(n >> 8));
    }
  }
  return WriteOut(path, [&image](const std::string& to) -> std::string {
    int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return to + ": " + std::strerror(errno);
    std::size_t done = 0;
    int e = 0;
    while (done < image.size() && e == 0) {
      ssize_t n = write(fd, image.data() + done, image.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) e = n < 0 ? errno : EIO;
      else done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0 && e == 0) e = errno;
    return e == 0 ? std::string() : to + ": " + std::strerror(e);
  });
}

// Standard output written whole; on a failure zanrun tells it and ends. A
// reader that has gone ends it quietly by SIGPIPE, as it ends cat.
void WriteStandardOutput(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) {
      signal(SIGPIPE, SIG_DFL);
      raise(SIGPIPE);
    }
    if (n <= 0) {
      std::fprintf(stderr, "zanrun: write error: %s\n", std::strerror(n < 0 ? errno : EIO));
      std::exit(kOwnError);
    }
    done += static_cast<std::size_t>(n);
  }
}

// The rows to show: with --all every row the session still keeps from
// those scrolled off, then the screen's, down to the last drawn; else the
// screen's 25.
std::vector<const std::uint8_t*> PictureRows(const Snapshot& s, bool all) {
  std::vector<const std::uint8_t*> rows;
  if (all) {
    if (s.dropped > 0) {
      std::fprintf(stderr, "zanrun: the first %llu rows scrolled off were dropped; the last %zu are kept\n",
                   static_cast<unsigned long long>(s.dropped), s.history.size() / (2 * static_cast<std::size_t>(s.columns)));
    }
    for (std::size_t at = 0; at < s.history.size(); at += 2 * static_cast<std::size_t>(s.columns)) {
      rows.push_back(s.history.data() + at);
    }
  }
  for (int r = 0; r < (all ? s.screen_rows : machine::kRows); ++r) rows.push_back(s.video.data() + r * 2 * s.columns);
  return rows;
}

// The screen the session starts with and its clock's rate, set before its
// program starts.
void PrepareSession(machine::HeadlessSession& session, const Options& options) {
  if (!options.screen_in.empty()) LoadScreen(session.segment(), options.screen_in);
  if (options.paced || !options.gif.empty() || !options.cast.empty()) {
    // The session's own time: when it waits, the clock moves to the moment
    // it is due, so a playback is recorded as fast as the machine allows.
    machine::Clock clock(session.segment().clock);
    clock.Simulate(clock.Ticks());
  } else if (options.clock_rate > 1) {
    machine::Clock clock(session.segment().clock);
    clock.Drive(clock.Ticks(), static_cast<std::uint32_t>(options.clock_rate));
  }
}

// How the typing ended: the deadline passed, or every key was typed and
// the session waits for another (else the programs ended, or a signal came).
struct TypingEnd {
  bool timed_out = false;
  bool all_keys_typed = false;
};

// The keys typed, one whenever the session waits, until it ends, waits
// with no key left, or the deadline passes.
TypingEnd TypeKeys(machine::HeadlessSession& session, std::deque<machine::BiosKey>& keys, std::int64_t deadline,
                   Recording& recording) {
  TypingEnd end;
  const machine::Clock clock(session.segment().clock);
  for (;;) {
    auto event = session.Wait(deadline);
    // A session that waits shows what it has drawn: the moment a presenter presents.
    if (recording.on() && event != machine::HeadlessSession::Event::kExited) {
      recording.Screen(session.segment(), clock.SessionNanos());
    }
    if (event == machine::HeadlessSession::Event::kIdleForClock) {
      session.AdvanceClock();
      continue;
    }
    if (event == machine::HeadlessSession::Event::kExited) break;
    if (ending_signal != 0) break;  // the program is ending; End() in main sees to it
    if (event == machine::HeadlessSession::Event::kTimedOut) {
      end.timed_out = true;
      break;
    }
    if (!keys.empty()) {
      // A full buffer keeps the key for the next wait.
      if (session.Type(keys.front())) keys.pop_front();
    } else if (event == machine::HeadlessSession::Event::kIdleForKey) {
      end.all_keys_typed = true;  // every key typed and the session waits for a key alone
      break;
    }
  }
  return end;
}

// What --png draws with: as DrawingOptions says, and a record's texts
// always, which change no pixel.
machine::PictureOptions PictureOptionsOf(const Snapshot& s, const Options& o) {
  machine::PictureOptions p =
      DrawingOptions(s.record, s.record_followed, o.cell_width, s.bright_background);
  if (s.record) p.texts = machine::PictureTextsOf(*s.record);
  p.columns = s.columns;
  return p;
}

// --text to standard output and --png to its file, in the font and code
// page `drawn_in`; an error message, or empty.
std::string WritePictures(const Snapshot& snapshot, const Options& options, const machine::FontChoice& drawn_in) {
  const std::vector<const std::uint8_t*> rows = PictureRows(snapshot, options.all);
  if (options.text) {
    machine::TextOptions plain;
    plain.colours = machine::TextColours::kPlain;
    plain.code_page = drawn_in.code_page;
    std::string text;
    machine::ColourChanges none;  // plain text takes no colours
    for (const std::uint8_t* row : rows) machine::AppendRowLine(text, row, plain, none, snapshot.columns);
    WriteStandardOutput(text);
  }
  if (options.png.empty()) return {};
  machine::Font font;
  const machine::PictureOptions picture = PictureOptionsOf(snapshot, options);
  return WriteOut(options.png, [&](const std::string& to) {
    std::string e;
    if (!machine::LoadFont(drawn_in.path, font, e, *machine::CodePage(drawn_in.code_page)) ||
        !machine::WritePicture(to, rows, font, picture, e)) {
      return e;
    }
    return std::string();
  });
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  std::vector<machine::BiosKey> key_list;
  std::string error;
  if (!machine::ParseKeyScript(options.keys, key_list, error)) Fail(error);
  std::deque<machine::BiosKey> keys(key_list.begin(), key_list.end());

  // A file-size limit shows as a failed write, never as a signal that ends the runner.
  signal(SIGXFSZ, SIG_IGN);
  errno = 0;
  machine::HeadlessSession session;
  if (!session.ok()) Fail(machine::ConsoleSegment::WhyNotCreated(errno != 0 ? errno : ENOMEM));
  PrepareSession(session, options);
  const std::optional<bool> bright_setting = BrightBackgroundSetting(options);
  Recording recording;
  if (!recording.Start(options.gif, options.cast, options.font, options.font_chosen, options.cell_width, bright_setting,
                       RecordingTexts{}, error)) {
    Fail(error);
  }
  std::int64_t deadline = machine::MonotonicNanos() + static_cast<std::int64_t>(options.timeout_s * 1e9);
  CatchEndingSignals();
  std::vector<std::string> extra_env;
  if (!options.baud.empty()) extra_env.push_back(std::string(machine::kLineSpeedVariable) + "=" + options.baud);
  if (options.sauce) extra_env.push_back("ZAN_SAUCE=1");
  if (!options.columns.empty()) extra_env.push_back("ZAN_COLUMNS=" + options.columns);
  if (!session.Start(options.program, "", extra_env, error)) Fail(error);
  program_group = session.pid();
  if (ending_signal != 0) kill(-program_group, SIGTERM);

  const TypingEnd typing = TypeKeys(session, keys, deadline, recording);
  // The screen is read once the programs no longer write it: they have
  // ended, they wait for a key, or they are stopped here.
  if (session.running() && typing.timed_out) session.Stop();
  const bool want_picture = options.text || !options.png.empty();
  const Snapshot snapshot = TakeSnapshot(session.segment(), want_picture && options.all, bright_setting);
  output_deadline = machine::MonotonicNanos() + static_cast<std::int64_t>(options.timeout_s * 1e9);
  std::vector<std::string> own_errors;
  const machine::FontChoice drawn_in =
      machine::ChooseFont(snapshot.record, snapshot.record_followed, options.font, options.font_chosen);
  if (!drawn_in.missing.empty() && (want_picture || !options.gif.empty())) {
    std::fprintf(stderr, "zanrun: this PC has no font for %s: drawn in %s\n", drawn_in.missing.c_str(),
                 std::string(machine::kDefaultFontName).c_str());
  }
  if (session.segment().ansi.deep_colour != 0) {
    std::fprintf(stderr, "zanrun: the picture has 24-bit colours a VGA text mode cannot show: drawn in its 16\n");
  }
  if (recording.on()) {
    if (snapshot.record) recording.SetTexts({snapshot.record->title, machine::GifCommentOf(*snapshot.record)});
    own_errors.push_back(recording.Finish(session.segment(), machine::Clock(session.segment().clock).SessionNanos(), WriteOut));
  }
  if (session.running()) session.End();
  program_group = 0;
  if (ending_signal != 0) {
    signal(ending_signal, SIG_DFL);
    raise(ending_signal);
  }
  if (!options.screen_out.empty()) own_errors.push_back(WriteScreen(snapshot, options.screen_out));
  if (want_picture) own_errors.push_back(WritePictures(snapshot, options, drawn_in));
  bool failed = false;
  for (const std::string& e : own_errors) {
    if (e.empty()) continue;
    std::fprintf(stderr, "zanrun: %s\n", e.c_str());
    failed = true;
  }
  // An output that could not be written in time is a time-out too.
  if (failed) return output_timed_out ? kTimedOut : kOwnError;
  if (typing.timed_out) {
    std::fprintf(stderr, "zanrun: %s took longer than %g seconds\n", options.program[0].c_str(), options.timeout_s);
    return kTimedOut;
  }
  // A session that waits for a key after the last one is done: the
  // SIGTERM that ends it here is the run's normal end, not the program's
  // failure.
  if (typing.all_keys_typed && session.exit_code() == 128 + SIGTERM) return 0;
  return session.exit_code();
}
