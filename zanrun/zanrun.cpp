// zanrun: runs a program of the suite in a new console session without a
// terminal, types keys into it whenever it waits for one, and writes the
// screen at the end: as an image, as text, as a PNG picture; with --all the
// rows the session scrolled off come first.
//
//   zanrun [--keys KEYS] [--screen FILE] [--text] [--png FILE] [--all]
//          [--font FILE] [--cell-width 8|9] [--bright-background]
//          [--screen-in FILE] [--clock-rate N] [--timeout SECONDS]
//          [--] PROGRAM [ARG...]
//   zanrun --help | --version
//
// Exit status: PROGRAM's exit code; 124 on time-out; 125 for zanrun's own errors.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "machine/clock.h"
#include "machine/history.h"
#include "machine/png_picture.h"
#include "machine/psf_font.h"
#include "machine/host_options.h"
#include "machine/session.h"
#include "machine/session_keys.h"
#include "machine/terminal.h"
#include "machine/text_picture.h"

namespace {

constexpr int kOwnError = 125;
constexpr int kTimedOut = 124;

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
  signal(SIGPIPE, SIG_IGN);
}

[[noreturn]] void Usage() { Fail("no program given (zanrun --help tells the usage)"); }

struct Options {
  std::string keys;
  std::string screen_out;
  bool text = false;
  std::string png;
  bool all = false;
  std::string font;
  int cell_width = 8;
  bool bright_background = false;
  std::string screen_in;
  unsigned long clock_rate = 0;
  double timeout_s = 20;
  std::vector<std::string> program;
};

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
    if (a.rfind("--", 0) != 0) break;
    if (a == "--help") {
      machine::PrintUsage("zanrun");
      std::exit(0);
    }
    if (a == "--version") {
      machine::PrintVersion("zanrun");
      std::exit(0);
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
      std::string v = value("--cell-width");
      if (v != "8" && v != "9") Fail("--cell-width is 8 or 9");
      o.cell_width = v[0] - '0';
    } else if (a == "--bright-background") {
      o.bright_background = true;
    } else if (a == "--screen-in") {
      o.screen_in = value("--screen-in");
    } else if (a == "--clock-rate") {
      std::string v = value("--clock-rate");
      char* end = nullptr;
      o.clock_rate = std::strtoul(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || o.clock_rate == 0 || o.clock_rate > 1000000) Fail("--clock-rate needs a whole number from 1 to 1000000");
    } else if (a == "--timeout") {
      std::string v = value("--timeout");
      char* end = nullptr;
      o.timeout_s = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || !(o.timeout_s > 0)) Fail("--timeout needs a number of seconds above 0");
    } else {
      Fail("unknown option " + a);
    }
  }
  for (; i < argc; ++i) o.program.emplace_back(argv[i]);
  if (o.program.empty()) Usage();
  if (o.all && !o.text && o.png.empty()) Fail("--all goes with --text or --png");
  return o;
}

void LoadScreen(machine::SegmentData& s, const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(path + ": " + std::strerror(errno));
  std::uint8_t buffer[machine::kVideoBytes + 3];
  std::size_t total = 0;
  for (;;) {
    ssize_t n = read(fd, buffer + total, sizeof buffer - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
    if (total == sizeof buffer) break;
  }
  close(fd);
  if (total != machine::kVideoBytes && total != machine::kVideoBytes + 2) {
    Fail(path + ": a screen image has 4000 bytes, or 4002 with the cursor");
  }
  std::memcpy(s.video, buffer, machine::kVideoBytes);
  if (total == machine::kVideoBytes + 2) {
    if (buffer[4000] >= machine::kRows || buffer[4001] >= machine::kColumns) Fail(path + ": the cursor lies outside the screen");
    s.cursor_row = buffer[4000];
    s.cursor_column = buffer[4001];
  }
}

// The screen image and cursor into `path`; an error message, or empty.
std::string WriteScreen(const machine::SegmentData& s, const std::string& path) {
  std::uint8_t image[machine::kVideoBytes + 2];
  std::memcpy(image, s.video, machine::kVideoBytes);
  image[4000] = s.cursor_row;
  image[4001] = s.cursor_column;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return path + ": " + std::strerror(errno);
  std::size_t done = 0;
  while (done < sizeof image) {
    ssize_t n = write(fd, image + done, sizeof image - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string error = path + ": " + std::strerror(n < 0 ? errno : ENOSPC);
      close(fd);
      return error;
    }
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) return path + ": " + std::strerror(errno);
  return {};
}

// The rows to show: with --all every row the session still keeps from
// those scrolled off, then the screen's 25.
std::vector<const std::uint8_t*> PictureRows(const machine::SegmentData& s, bool all) {
  std::vector<const std::uint8_t*> rows;
  if (all) {
    const machine::ScrollHistory& h = s.history;
    const std::uint64_t first = machine::FirstKeptRow(h);
    if (first > 0) {
      std::fprintf(stderr, "zanrun: the first %llu rows scrolled off were dropped; the last %d are kept\n",
                   static_cast<unsigned long long>(first), machine::kHistoryRows);
    }
    for (std::uint64_t n = first; n < h.added; ++n) rows.push_back(machine::HistoryRow(h, n));
  }
  for (int r = 0; r < machine::kRows; ++r) rows.push_back(s.video + r * 2 * machine::kColumns);
  return rows;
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
  if (!options.screen_in.empty()) LoadScreen(session.segment(), options.screen_in);
  if (options.clock_rate > 1) {
    machine::Clock clock(session.segment().clock);
    clock.Drive(clock.Ticks(), static_cast<std::uint32_t>(options.clock_rate));
  }
  std::int64_t deadline = machine::MonotonicNanos() + static_cast<std::int64_t>(options.timeout_s * 1e9);
  CatchEndingSignals();
  if (!session.Start(options.program, "", {}, error)) Fail(error);
  program_group = session.pid();
  if (ending_signal != 0) kill(-program_group, SIGTERM);

  bool timed_out = false;
  for (;;) {
    auto event = session.Wait(deadline);
    if (event == machine::HeadlessSession::Event::kExited) break;
    if (ending_signal != 0) break;  // the program is ending; End() below sees to it
    if (event == machine::HeadlessSession::Event::kTimedOut) {
      timed_out = true;
      break;
    }
    if (!keys.empty()) {
      session.Type(keys.front());
      keys.pop_front();
    } else if (event == machine::HeadlessSession::Event::kIdleForKey) {
      break;  // every key typed and the session waits for a key alone
    }
  }
  // The screen as it stands now, before the clean end can change it.
  // A failure of zanrun's own here ends the session first, as every other.
  std::string own_error;
  if (!options.screen_out.empty() && ending_signal == 0) own_error = WriteScreen(session.segment(), options.screen_out);
  if ((options.text || !options.png.empty()) && ending_signal == 0) {
    const std::vector<const std::uint8_t*> rows = PictureRows(session.segment(), options.all);
    if (options.text) {
      machine::TextOptions plain;
      plain.colours = machine::TextColours::kPlain;
      std::string text;
      for (const std::uint8_t* row : rows) machine::AppendRowLine(text, row, plain);
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
    }
    if (!options.png.empty()) {
      machine::Font font;
      machine::PictureOptions picture{options.cell_width,
                                      options.bright_background || machine::TextOptionsFromEnvironment().bright_background};
      if ((!machine::LoadFont(machine::FontPath(options.font), font, error) ||
           !machine::WritePicture(options.png, rows, font, picture, error)) &&
          own_error.empty()) {
        own_error = error;
      }
    }
  }
  if (session.running()) session.End();
  program_group = 0;
  if (ending_signal != 0) {
    signal(ending_signal, SIG_DFL);
    raise(ending_signal);
  }
  if (!own_error.empty()) {
    std::fprintf(stderr, "zanrun: %s\n", own_error.c_str());
    return kOwnError;
  }
  if (timed_out) {
    std::fprintf(stderr, "zanrun: %s took longer than %g seconds\n", options.program[0].c_str(), options.timeout_s);
    return kTimedOut;
  }
  return session.exit_code();
}
