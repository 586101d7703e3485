#include "machine/pc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/key_decoder.h"
#include "machine/loader.h"

extern char** environ;

namespace machine {
namespace {

// Signals can only reach a program through process-wide state: a flag and a
// self-pipe that wakes a sleeping poll, and the segment for the crash handler.
volatile sig_atomic_t break_signal = 0;
volatile sig_atomic_t resized = 0;
int signal_pipe[2] = {-1, -1};
SegmentData* crash_segment = nullptr;

void OnBreak(int sig) {
  break_signal = sig;
  int saved = errno;
  if (signal_pipe[1] >= 0) (void)!write(signal_pipe[1], "b", 1);
  errno = saved;
}

void OnResize(int) {
  resized = 1;
  int saved = errno;
  if (signal_pipe[1] >= 0) (void)!write(signal_pipe[1], "w", 1);
  errno = saved;
}

// A crash must never leave the terminal in raw mode.
void OnCrash(int sig) {
  if (crash_segment != nullptr) RestoreTerminalFromSignal(*crash_segment, STDOUT_FILENO);
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallSignals(bool owner) {
  if (pipe(signal_pipe) == 0) {
    for (int fd : signal_pipe) {
      fcntl(fd, F_SETFD, FD_CLOEXEC);
      fcntl(fd, F_SETFL, O_NONBLOCK);
    }
  }
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnBreak;
  for (int s : {SIGINT, SIGHUP, SIGTERM}) sigaction(s, &sa, nullptr);
  sa.sa_handler = OnResize;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  if (owner) {
    struct sigaction crash {};
    sigemptyset(&crash.sa_mask);
    crash.sa_handler = OnCrash;
    crash.sa_flags = SA_RESETHAND;
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &crash, nullptr);
  }
}

void DrainSignalPipe() {
  char buffer[64];
  while (signal_pipe[0] >= 0 && read(signal_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

ConsoleSegment JoinOrCreate(bool& owner) {
  int fd = DescriptorFromEnvironment(kConsoleVariable);
  if (fd >= 0) {
    ConsoleSegment joined = ConsoleSegment::Attach(fd);
    if (joined.ok()) {
      joined.ShareWithChildren();
      owner = false;
      return joined;
    }
  }
  ConsoleSegment created = ConsoleSegment::Create();
  if (!created.ok()) {
    static const char message[] = "zan: cannot set up the console\n";
    (void)!write(STDERR_FILENO, message, sizeof message - 1);
    std::_Exit(125);
  }
  created.ShareWithChildren();
  setenv(kConsoleVariable, std::to_string(created.fd()).c_str(), 1);
  // A headless runner's variables belong to its session only.
  unsetenv(kWakeVariable);
  unsetenv(kIdleVariable);
  owner = true;
  return created;
}

struct PcHooks : ChildHooks {
  explicit PcHooks(Pc& pc) : pc_(pc) {}
  void BeforeChild(bool foreign) override { pc_.BeforeChild(foreign); }
  void AfterChild(bool foreign) override { pc_.AfterChild(foreign); }
  Pc& pc_;
};

}  // namespace

Pc::Pc(int argc, char** argv) : segment_(JoinOrCreate(owner_)), clock_(segment_->clock) {
  if (owner_) {
    Terminal::InitializeSession(*segment_, STDIN_FILENO, STDOUT_FILENO);
    // A program that prints a line and ends at once never takes the screen.
    segment_->terminal.last_present_ns = MonotonicNanos();
  }
  terminal_ = std::make_unique<Terminal>(*segment_, STDIN_FILENO, STDOUT_FILENO);
  console_ = std::make_unique<ConsoleDevice>(*segment_);
  drives_ = std::make_unique<Drives>();
  drives_->ShareNamesThrough(segment_.fd());
  files_ = std::make_unique<DosFiles>(*drives_);
  if (std::string error; !TailFromHost(argc, argv, tail_, error)) {
    std::fprintf(stderr, "%s: %s\n", argc > 0 ? argv[0] : "zan", error.c_str());
    std::exit(1);
  }
  for (char** e = environ; *e != nullptr; ++e) {
    if (!IsSessionVariable(*e)) environment_.emplace_back(*e);
  }
  wake_fd_ = DescriptorFromEnvironment(kWakeVariable);
  idle_fd_ = DescriptorFromEnvironment(kIdleVariable);
  if (wake_fd_ >= 0) fcntl(wake_fd_, F_SETFL, O_NONBLOCK);
  stdin_keys_ = !terminal_->attached() && wake_fd_ < 0;
  InstallSignals(owner_);
  if (owner_) crash_segment = segment_.get();
}

Pc::~Pc() { Shutdown(); }

void Pc::Activity() {
  IdleState& idle = segment_->idle;
  if (idle.empty_polls.load(std::memory_order_relaxed) != 0) {
    idle.empty_polls.store(0, std::memory_order_relaxed);
    idle.clock_reads.store(0, std::memory_order_relaxed);
  }
  notified_episode_ = 0;
  if (break_signal != 0) CheckBreak();
  // The screen is shown every 16 ms while a program works; the clock is
  // read only every 32nd call to keep tight loops cheap.
  if ((++video_calls_ & 31) == 0) terminal_->PresentIfDue();
}

void Pc::CheckBreak() {
  if (break_signal == 0) return;
  int sig = break_signal;
  break_signal = 0;
  if (break_handler_ != nullptr) {
    void (*handler)() = break_handler_;
    break_handler_ = nullptr;  // a second break while the handler runs ends at once
    handler();
  }
  End(128 + sig);
}

void Pc::SetCursor(int row, int column) {
  segment_->cursor_row = static_cast<std::uint8_t>(row);
  segment_->cursor_column = static_cast<std::uint8_t>(column);
  Activity();
}

void Pc::ScrollWholeScreen() {
  for (int i = 0; i < kCells; ++i) {
    segment_->video[2 * i] = ' ';
    segment_->video[2 * i + 1] = 0x07;
  }
  Activity();
}

void Pc::WriteCharacter(std::uint8_t character, std::uint8_t attribute) {
  int row = segment_->cursor_row;
  int column = segment_->cursor_column;
  if (row < kRows && column < kColumns) {
    std::uint8_t* cell = segment_->video + 2 * (row * kColumns + column);
    cell[0] = character;
    cell[1] = attribute;
  }
  Activity();
}

void Pc::PutVideo(const std::uint8_t* image) {
  std::memcpy(segment_->video, image, kVideoBytes);
  Activity();
}

void Pc::Teletype(std::uint8_t character) {
  SegmentData& s = *segment_;
  if (character == '\r') {
    s.cursor_column = 0;
  } else if (character == '\n') {
    if (s.cursor_row >= kRows - 1) {
      // The teletype scroll fills the new row with the attribute of the
      // cell under the cursor, as the BIOS does.
      std::uint8_t attribute = s.video[2 * ((kRows - 1) * kColumns + s.cursor_column) + 1];
      AddHistoryRow(s.history, s.video);
      std::memmove(s.video, s.video + 2 * kColumns, 2 * kColumns * (kRows - 1));
      for (int c = 0; c < kColumns; ++c) {
        s.video[2 * ((kRows - 1) * kColumns + c)] = ' ';
        s.video[2 * ((kRows - 1) * kColumns + c) + 1] = attribute;
      }
      s.cursor_row = kRows - 1;
    } else {
      ++s.cursor_row;
    }
  } else if (character == '\a') {
    ++s.terminal.bell_pending;
  } else if (character == '\b') {
    if (s.cursor_column > 0) --s.cursor_column;
  } else {
    WriteCharacter(character, s.video[2 * (s.cursor_row * kColumns + s.cursor_column) + 1]);
    if (++s.cursor_column >= kColumns) {
      s.cursor_column = 0;
      Teletype('\n');
    }
  }
  Activity();
}

void Pc::ConsoleWrite(const std::uint8_t* bytes, std::size_t n) {
  // In pieces, so that long output is presented as it happens; a piece
  // scrolls fewer rows than the history keeps, so the session's owner
  // prints each row that scrolls off.
  constexpr std::size_t kPiece = kHistoryRows;
  while (n > 0) {
    std::size_t piece = n < kPiece ? n : kPiece;
    console_->Write(bytes, piece);
    bytes += piece;
    n -= piece;
    Activity();
    terminal_->PresentIfDue();
    if (owner_) terminal_->SendScrolledRows(STDOUT_FILENO);
  }
}

void Pc::TakeInput(int timeout_ms) {
  if (resized != 0) {
    resized = 0;
    terminal_->Resized();
  }
  int input_fd = terminal_->attached() ? terminal_->in_fd() : (wake_fd_ >= 0 ? wake_fd_ : (stdin_ended_ ? -1 : STDIN_FILENO));
  pollfd fds[2] = {{input_fd, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
  int r = poll(fds, 2, timeout_ms);
  if (r < 0) return;
  if (fds[1].revents != 0) DrainSignalPipe();
  if (resized != 0) {
    resized = 0;
    terminal_->Resized();
  }
  decoded_.clear();
  if (terminal_->attached()) {
    terminal_->ReadKeys(decoded_);
  } else if (wake_fd_ >= 0) {
    // One read: more pending bytes only make the next wait return at once.
    char buffer[64];
    (void)!read(wake_fd_, buffer, sizeof buffer);
  } else if (stdin_keys_) {
    if (!stdin_ended_ && (fds[0].revents & (POLLIN | POLLHUP)) != 0) {
      std::uint8_t buffer[256];
      ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) {
        stdin_ended_ = true;
      } else {
        // A script's line end is the Enter key, as a terminal sends CR for it.
        for (ssize_t i = 0; i < n; ++i) {
          if (buffer[i] == '\n') buffer[i] = '\r';
        }
        DecodeKeys(segment_->terminal.decoder, buffer, static_cast<std::size_t>(n), MonotonicNanos(), decoded_);
      }
    }
    // Time passing resolves a lone ESC.
    DecodeKeys(segment_->terminal.decoder, nullptr, 0, MonotonicNanos(), decoded_);
  }
  for (BiosKey k : decoded_) PushKey(segment_->keyboard, k);
}

void Pc::WaitForInput(bool with_clock) {
  std::int64_t wait_ns = -1;
  if (with_clock) wait_ns = clock_.NanosUntilNextTick();
  std::int64_t decoder_ns = terminal_->attached() || stdin_keys_ ? terminal_->DecoderWait_ns() : -1;
  if (decoder_ns >= 0 && (wait_ns < 0 || decoder_ns < wait_ns)) wait_ns = decoder_ns;
  if (stdin_keys_ && stdin_ended_ && !with_clock && decoder_ns < 0) {
    // Standard input is used up and the program waits for a key only: no
    // key can ever come, so the session ends as on a hang-up.
    break_signal = SIGHUP;
    CheckBreak();
  }
  int timeout_ms = wait_ns < 0 ? -1 : static_cast<int>((wait_ns + 999999) / 1000000);
  TakeInput(timeout_ms);
}

bool Pc::KeyWaiting(BiosKey& key) {
  CheckBreak();
  if (PeekKey(segment_->keyboard, key)) return true;
  TakeInput(0);
  if (PeekKey(segment_->keyboard, key)) return true;
  IdleState& idle = segment_->idle;
  std::uint32_t polls = idle.empty_polls.fetch_add(1, std::memory_order_relaxed) + 1;
  if (polls == 1 && terminal_->attached()) terminal_->Present();
  if (polls >= kIdlePolls) {
    bool with_clock = idle.clock_reads.load(std::memory_order_relaxed) > 0;
    if (notified_episode_ == 0) {
      notified_episode_ = 1;
      idle.idle_episode.fetch_add(1);
      idle.idle_with_clock.store(with_clock ? 1 : 0);
      if (idle_fd_ >= 0) {
        char c = with_clock ? kIdleByteKeyOrClock : kIdleByteKey;
        (void)!write(idle_fd_, &c, 1);
      }
    }
    if (terminal_->attached()) terminal_->Present();
    WaitForInput(with_clock);
    CheckBreak();
    if (PeekKey(segment_->keyboard, key)) return true;
  }
  return false;
}

BiosKey Pc::ReadKey() {
  BiosKey key = 0;
  while (!KeyWaiting(key)) {
  }
  PopKey(segment_->keyboard, key);
  segment_->idle.keys_read.fetch_add(1);
  segment_->idle.empty_polls.store(0);
  segment_->idle.clock_reads.store(0);
  notified_episode_ = 0;
  return key;
}

void Pc::FlushKeyboard() {
  TakeInput(0);
  FlushKeys(segment_->keyboard);
}

std::uint32_t Pc::ReadClockTicks() {
  IdleState& idle = segment_->idle;
  std::uint32_t ticks = clock_.Ticks();
  if (ticks != last_ticks_) {
    // A new tick is news the program acts on (a timed wait may end now), so
    // the run of empty polls starts again: the poll that follows must not
    // sleep through the next tick. The wait already reported stays reported.
    last_ticks_ = ticks;
    idle.empty_polls.store(0, std::memory_order_relaxed);
    idle.clock_reads.store(0, std::memory_order_relaxed);
  } else if (idle.empty_polls.load(std::memory_order_relaxed) > 0) {
    idle.clock_reads.fetch_add(1, std::memory_order_relaxed);
  }
  return ticks;
}

int Pc::RunProgram(const std::string& program, const std::string& tail) {
  PcHooks hooks(*this);
  return RunChild(*drives_, program, tail, hooks);
}

void Pc::BeforeChild(bool foreign) {
  if (terminal_->attached()) {
    terminal_->Present();
    if (foreign) terminal_->LeaveFullScreen();
  }
  if (foreign) {
    // The user's program owns Ctrl-C while it runs, as with system().
    signal(SIGINT, SIG_IGN);
  }
}

void Pc::AfterChild(bool foreign) {
  if (foreign) {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = OnBreak;
    sigaction(SIGINT, &sa, nullptr);
    if (terminal_->attached()) terminal_->Present();  // takes the terminal back, repaints
  }
  Activity();
  CheckBreak();
}

void Pc::Shutdown() {
  if (ended_) return;
  ended_ = true;
  if (terminal_ == nullptr) return;
  if (terminal_->full_screen()) terminal_->Present();
  if (owner_) {
    terminal_->LeaveFullScreen();
    crash_segment = nullptr;
    terminal_->SendScrolledRows(STDOUT_FILENO);
    terminal_->PrintRowsToCursor(STDOUT_FILENO);
  }
}

void Pc::End(int exit_code) {
  Shutdown();
  std::exit(exit_code);
}

}  // namespace machine
