#include "machine/terminal/terminal.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "machine/session/clock.h"
#include "machine/terminal/background_colour.h"
#include "machine/video/glyphs.h"
#include "machine/terminal/pc_signals.h"
#include "machine/video/palette.h"
#include "machine/video/presenter.h"
#include "machine/pictures/text_picture.h"
#include "machine/pictures/typed_record.h"
#include "machine/text/utf8.h"

namespace machine {
namespace {

static_assert(sizeof(termios) <= sizeof(TerminalState::saved_modes));

constexpr std::int64_t kPresentInterval_ns = 16'000'000;
// Alt as an ESC prefix (xterm's metaSendsEscape 1036 and altSendsEscape
// 1039), the user's own setting saved first (XTSAVE) and put back at the
// end (XTRESTORE); terminals without these modes ignore all three.
constexpr const char kAltAsEscapeOn[] = "\x1b[?1036;1039s\x1b[?1036;1039h";
constexpr const char kAltAsEscapeOff[] = "\x1b[?1036;1039r";
constexpr const char kAlternateScreenOn[] = "\x1b[?1049h";
constexpr const char kAlternateScreenOff[] = "\x1b[?1049l";
constexpr const char kWrapOffAndClear[] = "\x1b[?7l\x1b[H\x1b[2J";
// Without an alternate screen the normal one is cleared at the end, so that
// what stays is the same: the rows the session leaves.
constexpr const char kResetAndClear[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[H\x1b[2J";
constexpr const char kReset[] = "\x1b[0m\x1b[?25h\x1b[?7h";
// xterm's title stack: push the window title, pop it back.
constexpr const char kTitlePush[] = "\x1b[22;0t";
constexpr const char kTitlePop[] = "\x1b[23;0t";

// The first failed write to the host, as an errno; 0 while none failed.
// Atomic: the lines' thread writes too (a lock-free atomic is also safe
// in a signal handler).
std::atomic<int> host_write_error{0};
// Once the program ends on a break, its last writes wait for room until
// then (monotonic nanoseconds), in pieces a pipe or a terminal takes
// without blocking; 0 before.
std::atomic<std::int64_t> ending_deadline_ns{0};
constexpr std::size_t kEndingPiece = 256;

// Waits until `fd` takes bytes; false when a signal is noted first (and
// `wake_fd` becomes readable), or the program is ending and its time is up.
bool WaitForRoom(int fd, int wake_fd) {
  for (;;) {
    int timeout_ms = -1;
    if (ending_deadline_ns != 0) {
      std::int64_t left = ending_deadline_ns - MonotonicNanos();
      if (left <= 0) return false;
      timeout_ms = static_cast<int>(left / 1000000 + 1);
    } else if (PcSignals::BreakPending()) {
      return false;
    }
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
    int r = poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout_ms);
    if (r < 0 && errno != EINTR) return true;  // the write tells what is wrong
    if (r > 0 && fds[0].revents != 0) return true;
    if (r > 0 && fds[1].revents != 0) {
      char drained[16];
      (void)!read(fds[1].fd, drained, sizeof drained);
    }
  }
}

// Of n bytes, those a write to `fd` takes without waiting once poll has
// said it takes some: a regular file or /dev/null all of them, an empty
// pipe its capacity, anything else a page (a pipe that polls writable has
// one free). The lines' thread takes no signal that could end a write
// that waits, so it writes no more than that.
std::size_t TakenAtOnce(int fd, std::size_t n) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::min<std::size_t>(n, PIPE_BUF);
  if (S_ISREG(st.st_mode) || (S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3))) return n;
  int queued = 0;
  if (S_ISFIFO(st.st_mode) && ioctl(fd, FIONREAD, &queued) == 0 && queued == 0) {
    const int capacity = fcntl(fd, F_GETPIPE_SZ);
    if (capacity > 0) return std::min(n, static_cast<std::size_t>(capacity));
  }
  return std::min<std::size_t>(n, PIPE_BUF);
}

// Every byte, unless the program is breaking off (output that waits on a
// full pipe or a stopped terminal must not hold the end up) or the write
// fails. A terminal that fails has hung up; a failure on anything else is
// kept, to be told when the program ends. `never_block`: no write waits
// (the lines' thread).
void WriteAll(int fd, const char* p, std::size_t n, int wake_fd = PcSignals::WakeFd(), bool never_block = false) {
  while (n > 0) {
    if (!WaitForRoom(fd, wake_fd)) return;
    std::size_t piece = ending_deadline_ns != 0 && n > kEndingPiece ? kEndingPiece : n;
    if (never_block) piece = TakenAtOnce(fd, piece);
    ssize_t w = write(fd, p, piece);
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (w <= 0) {
      const int e = w < 0 ? errno : EIO;
      if (isatty(fd) != 0 || e == EPIPE || e == EIO) {
        // The terminal has gone (EIO) or the reader of the pipe (EPIPE, its
        // SIGPIPE on the way): nobody sees any more.
        PcSignals::NoteBreak(e == EPIPE ? SIGPIPE : SIGHUP);
      } else {
        int none = 0;
        host_write_error.compare_exchange_strong(none, e);
      }
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// From a crash handler: writes only, as far as they go.
void WriteFromSignal(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

template <std::size_t N>
void WriteText(int fd, const char (&text)[N]) {
  WriteAll(fd, text, N - 1);
}

// Normal screen, wrap and cursor back, then the modes the session found;
// from a signal handler only writes and tcsetattr.
void LeaveFullScreenOn(TerminalState& t, int in_fd, int out_fd, int when, bool from_signal) {
  if (!t.full_screen) return;
  auto write_text = [&](const char* text) {
    if (from_signal) {
      WriteFromSignal(out_fd, text, std::strlen(text));
    } else {
      WriteAll(out_fd, text, std::strlen(text));
    }
  };
  if (static_cast<TerminalKind>(t.kind) == TerminalKind::kFull) {
    if (t.title_pushed) write_text(kTitlePop);
    t.title_pushed = 0;
    write_text(kReset);
    // Where the alternate screen is off (GNU screen by default), the full
    // screen goes, so that the rows the session leaves are shown once.
    write_text(kClearKeepingNoHistory);
    write_text(kAlternateScreenOff);
    write_text(kAltAsEscapeOff);
  } else {
    write_text(kResetAndClear);
  }
  if (t.saved_modes_valid) {
    termios modes{};
    std::memcpy(&modes, t.saved_modes, sizeof modes);
    // A break signal that comes while the output drains cuts the wait
    // short (our handlers do not restart): the modes go back at once then.
    // Any other failure means the terminal has gone (EIO, ENOTTY, EBADF),
    // and there is no one left to give the modes back to.
    if (tcsetattr(in_fd, when, &modes) != 0 && errno == EINTR) (void)tcsetattr(in_fd, TCSANOW, &modes);
  }
  t.full_screen = 0;
}

// Lines for the scroll-back or a pipe, in the colours the environment asks
// for; a terminal narrower than the screen gets its rows cut, not wrapped.
// A terminal without escape sequences gets plain text, the Linux console
// its 16 colours. `tty`: fd is a terminal.
TextOptions LineOptions(const SegmentData& s, const Settings& settings, TextOptions options, int fd, bool tty) {
  const TerminalState& t = s.terminal;
  options.bright_background = BrightBackground(s, settings.bright_background);
  options.code_page = s.typed_record.code_page;
  auto kind = static_cast<TerminalKind>(t.kind);
  if (tty && kind == TerminalKind::kDumb) options.colours = TextColours::kPlain;
  if (tty && kind == TerminalKind::kLinux && options.colours == TextColours::kTruecolor) {
    options.colours = TextColours::kSixteen;
  }
  winsize ws{};
  if (tty && ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) options.width = ws.ws_col;
  options.light_terminal = tty && t.light_background != 0;
  return options;
}

// Whether this process may run on two processors at once: on one, a
// thread of its own for the lines would only cost their hand-over.
bool MoreThanOneProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}

// Not a member of the foreground process group, and able to tell.
bool InBackground(int fd) {
  pid_t foreground = tcgetpgrp(fd);
  return foreground > 0 && foreground != getpgrp();
}

}  // namespace

bool TitleComesBack(const TitleEnvironment& e) {
  auto given = [](const char* v) { return v != nullptr && *v != '\0'; };
  return given(e.term) && std::strncmp(e.term, "xterm", 5) == 0 && given(e.xterm_version) && !given(e.screen) &&
         !given(e.tmux);
}

TerminalKind KindOfTerm(const char* term) {
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return TerminalKind::kDumb;
  if (std::strcmp(term, "linux") == 0 || std::strncmp(term, "linux-", 6) == 0) return TerminalKind::kLinux;
  return TerminalKind::kFull;
}

Terminal::Terminal(SegmentData& segment, int in_fd, int out_fd, const Settings& settings)
    : segment_(segment), settings_(settings), in_fd_(in_fd), out_fd_(out_fd) {}

const TextOptions& Terminal::Lines() const {
  if (!lines_) lines_ = TextOptionsOf(settings_);
  return *lines_;
}

ColourChanges& Terminal::Changes() const {
  if (!changes_) changes_ = std::make_unique<ColourChanges>();
  return *changes_;
}

void Terminal::InitializeSession(SegmentData& segment, int in_fd, int out_fd, const Settings& settings) {
  TerminalState& t = segment.terminal;
  t.attached = isatty(in_fd) && isatty(out_fd) ? 1 : 0;
  t.full_screen = 0;
  t.shown_valid = 0;
  t.kind = static_cast<std::uint8_t>(KindOfTerm(settings.term ? settings.term->c_str() : nullptr));
  auto text = [](const std::optional<std::string>& v) { return v ? v->c_str() : nullptr; };
  t.title_comes_back =
      TitleComesBack({text(settings.term), text(settings.xterm_version), text(settings.sty), text(settings.tmux)}) ? 1 : 0;
  t.job_control = JobControlForThisGroup() ? 1 : 0;
  // The Linux console takes the 16 colours only.
  t.truecolor = TruecolorOf(settings) && static_cast<TerminalKind>(t.kind) == TerminalKind::kFull ? 1 : 0;
  if (t.attached) {
    termios modes{};
    if (tcgetattr(in_fd, &modes) == 0) {
      std::memcpy(t.saved_modes, &modes, sizeof modes);
      t.saved_modes_valid = 1;
    }
  }
  t.light_background = 0;
  t.typed_ahead_length = 0;
  if (t.saved_modes_valid && static_cast<TerminalKind>(t.kind) == TerminalKind::kFull) {
    AskBackground(t, in_fd, out_fd, t.saved_modes);
  }
}

void Terminal::Write(const std::string& bytes) const { WriteAll(out_fd_, bytes.data(), bytes.size()); }

void Terminal::Measure() {
  winsize ws{};
  TerminalState& t = segment_.terminal;
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    t.rows = ws.ws_row;
    t.columns = ws.ws_col;
  } else {
    t.rows = kRows;
    t.columns = kColumns;
  }
}

void Terminal::EnterFullScreen() {
  TerminalState& t = segment_.terminal;
  if (!t.attached || t.full_screen) return;
  // Rows scrolled off before the full screen belong to the scroll-back;
  // they go while the terminal still turns line ends into CR LF.
  SendScrolledRows(out_fd_);
  if (t.saved_modes_valid) {
    termios raw{};
    std::memcpy(&raw, t.saved_modes, sizeof raw);
    // Raw keys as the BIOS sees them, but Ctrl-C still interrupts: the
    // session ends cleanly on it.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Ctrl-Z suspends as the user's terminal says; Ctrl-\ is a key.
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    // Keys typed ahead stay: they are the program's. A failure is not told:
    // it is EINTR from a break signal (the others restart), and the program
    // ends on that break, or the terminal has gone, which the next read or
    // write finds as a hang-up.
    (void)tcsetattr(in_fd_, TCSADRAIN, &raw);
  }
  t.full_screen = 1;
  t.shown_valid = 0;
  Measure();
  t.too_small = 0;
  if (static_cast<TerminalKind>(t.kind) == TerminalKind::kFull) {
    WriteText(out_fd_, kAlternateScreenOn);
    WriteText(out_fd_, kAltAsEscapeOn);
  }
  if (t.title_length > 0) WriteTitle();
  WriteText(out_fd_, kWrapOffAndClear);
}

void Terminal::LeaveFullScreen() {
  if (segment_.terminal.full_screen) segment_.history.sent = segment_.history.added;
  // Ending on a break, output still queued for a stopped terminal must not hold it up.
  LeaveFullScreenOn(segment_.terminal, in_fd_, out_fd_, ending_deadline_ns != 0 ? TCSANOW : TCSADRAIN, false);
  segment_.terminal.shown_valid = 0;
}

void Terminal::Present() {
  TerminalState& t = segment_.terminal;
  if (!t.attached || !can_take_full_screen()) return;
  if (!t.full_screen) EnterFullScreen();
  t.last_present_ns = MonotonicNanos();
  out_.clear();
  if (t.rows < kRows || t.columns < kColumns) {
    if (!t.too_small) {
      // Short lines, so that a narrow terminal shows them whole.
      out_ = std::string("\x1b[0m") + kClearKeepingNoHistory;
      out_ += "Please make the terminal at least 80 columns by 25 rows\r\n(it is ";
      out_ += std::to_string(t.columns) + " by " + std::to_string(t.rows);
      out_ += " now),\r\nor press Ctrl-C to leave.";
      t.too_small = 1;
      t.shown_valid = 0;
      Write(out_);
    }
    return;
  }
  if (t.too_small) {
    out_ = std::string("\x1b[0m") + kClearKeepingNoHistory;
    t.too_small = 0;
    t.shown_valid = 0;
  }
  PresentOptions options{t.truecolor != 0, BrightBackground(segment_, settings_.bright_background)};
  // A mode wider than the terminal shows the columns that fit.
  options.columns = ModeColumns(segment_.columns);
  options.first_column = t.first_column;
  options.shown_columns = std::min<int>(options.columns, t.columns);
  machine::Present(segment_.video, segment_.cursor_row, segment_.cursor_column, t, segment_.shown, options, out_);
  segment_.history.sent = segment_.history.added;  // the full screen keeps them out of the scroll-back
  if (!out_.empty()) Write(out_);
}

int Terminal::ShownColumns() const {
  const int columns = ModeColumns(segment_.columns);
  const TerminalState& t = segment_.terminal;
  if (!t.attached || !can_take_full_screen() || t.columns == 0) return columns;
  return std::min<int>(columns, t.columns);
}

void Terminal::ShowFromColumn(int column) {
  TerminalState& t = segment_.terminal;
  const int most = ModeColumns(segment_.columns) - ShownColumns();
  const auto first = static_cast<std::uint16_t>(std::clamp(column, 0, most));
  if (first == t.first_column) return;
  t.first_column = first;
  t.shown_valid = 0;
  if (t.full_screen) Present();
}

void Terminal::PresentIfDue() {
  // Outside full screen there is nothing to present: a program that only
  // prints leaves its rows in the scroll-back instead (SendScrolledRows).
  if (!segment_.terminal.attached || !segment_.terminal.full_screen) return;
  if (MonotonicNanos() - segment_.terminal.last_present_ns >= kPresentInterval_ns) Present();
}

void Terminal::Resized() {
  TerminalState& t = segment_.terminal;
  if (!t.attached || !t.full_screen) return;
  Measure();
  t.shown_valid = 0;
  t.too_small = 0;
  Write(std::string("\x1b[0m") + kClearKeepingNoHistory);
  Present();
}

void Terminal::PrintRowsToCursor(int fd, bool left_by_full_screen) const {
  FlushLines();
  TextOptions options = LineOptions(segment_, settings_, Lines(), fd, isatty(fd) != 0);
  if (left_by_full_screen && options.light_terminal) {
    // A farewell, not a picture: the terminal's own colours, not bars of black.
    options.light_terminal = false;
    options.grey_as_default = true;
  }
  std::string text;
  const int rows = segment_.cursor_row < kRows ? segment_.cursor_row : kRows - 1;
  const int columns = ModeColumns(segment_.columns);
  for (int r = 0; r < rows; ++r) AppendRowLine(text, segment_.video + r * 2 * columns, options, Changes(), columns);
  const std::uint8_t* cursor_row = segment_.video + rows * 2 * columns;
  if (RowHoldsAnything(cursor_row, options, columns)) AppendRowLine(text, cursor_row, options, Changes(), columns);
  WriteAll(fd, text.data(), text.size());
}

void Terminal::SendScrolledRows(int fd) {
  ScrollHistory& h = segment_.history;
  if (segment_.terminal.full_screen) h.sent = h.added;
  if (h.sent == h.added) return;
  // Rows the ring no longer holds are gone for the scroll-back too.
  if (h.sent < FirstKeptRow(h)) h.sent = FirstKeptRow(h);
  const bool tty = isatty(fd) != 0;
  TextOptions options = LineOptions(segment_, settings_, Lines(), fd, tty);
  // A long run into a pipe or a file has its lines built and written on a
  // thread of their own; a short one is over before a thread would start.
  rows_sent_ += h.added - h.sent;
  if (rows_sent_ > kRowsBeforeLineWriter && !tty && !no_line_writer_ && (writer_ || MoreThanOneProcessor())) {
    if (!writer_) {
      writer_ = std::make_unique<LineWriter>(
          h, [](int to, const char* bytes, std::size_t n, int wake_fd) { WriteAll(to, bytes, n, wake_fd, true); },
          Changes());
    }
    if (writer_->Hand(h.sent, h.added, fd, options)) {
      h.sent = h.added;
      return;
    }
    // No thread, or no pipe to wake one on a break: the lines go from here.
    writer_.reset();
    no_line_writer_ = true;
  }
  FlushLines();
  out_.clear();
  ColourChanges& changes = Changes();
  for (; h.sent < h.added; h.sent = NextHistoryRow(h, h.sent)) {
    AppendRowLine(out_, HistoryRow(h, h.sent), options, changes, HistoryColumns(h, h.sent));
  }
  WriteAll(fd, out_.data(), out_.size());
}

void Terminal::FlushLines() const {
  if (writer_) writer_->Flush();
}

void Terminal::RoomForRows(std::uint64_t rows) {
  if (writer_) writer_->RoomFor(rows);
}

void Terminal::SetTitle(std::string_view title) {
  TerminalState& t = segment_.terminal;
  const std::string safe = SafeTitle(title);
  if (safe == std::string_view(t.title, t.title_length)) return;
  std::memcpy(t.title, safe.data(), safe.size());
  t.title_length = static_cast<std::uint16_t>(safe.size());
  if (t.attached && t.full_screen) WriteTitle();
}

void Terminal::WriteTitle() {
  TerminalState& t = segment_.terminal;
  if (static_cast<TerminalKind>(t.kind) != TerminalKind::kFull || !t.title_comes_back) return;
  std::string bytes;
  if (!t.title_pushed) bytes = kTitlePush;
  t.title_pushed = 1;
  bytes += "\x1b]2;";
  bytes.append(t.title, t.title_length);
  bytes += "\x1b\\";
  Write(bytes);
}

std::string SafeTitle(std::string_view text) {
  std::string safe;
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Decoded d = DecodeUtf8(text.substr(i));
    if (d.status != Utf8Status::kValid) {
      ++i;  // the lead byte goes; what follows is looked at afresh
      continue;
    }
    const char32_t code = d.code;
    const std::size_t length = d.length;
    const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
    if (!control) {
      if (safe.size() + length > kTitleBytes - 1) break;
      safe.append(text.substr(i, length));
    }
    i += length;
  }
  return safe;
}

void Terminal::Bell() const {
  FlushLines();
  WriteAll(out_fd_, "\a", 1);
}

bool Terminal::in_foreground() const { return !InBackground(in_fd_); }

int HostWriteError() { return host_write_error; }

void BoundEndingWrites(int ms) {
  if (ending_deadline_ns == 0) ending_deadline_ns = MonotonicNanos() + static_cast<std::int64_t>(ms) * 1000000;
}

void RestoreTerminalFromSignal(SegmentData& segment, int in_fd, int out_fd) {
  LeaveFullScreenOn(segment.terminal, in_fd, out_fd, TCSANOW, true);
}

}  // namespace machine
