#include "machine/pc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/program/loader.h"

extern char** environ;

namespace machine {
namespace {

// A closed standard descriptor gets something harmless, so that no
// descriptor of the PC takes its place (the program would read its own
// video memory as keys). A closed standard input reads the terminal when
// there is one. Returns false when there is no keyboard at all.
bool FillStandardDescriptors() {
  bool keyboard = true;
  if (fcntl(STDIN_FILENO, F_GETFD) < 0) {
    int fd = open("/dev/tty", O_RDWR);  // the lowest free number: 0
    if (fd < 0) {
      fd = open("/dev/null", O_RDONLY);
      keyboard = false;
    }
    if (fd > STDIN_FILENO) {
      dup2(fd, STDIN_FILENO);
      close(fd);
    }
  }
  for (int std_fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(std_fd, F_GETFD) >= 0) continue;
    int fd = open("/dev/null", O_WRONLY);
    if (fd > std_fd) {
      dup2(fd, std_fd);
      close(fd);
    }
  }
  return keyboard;
}

// With standard output not a terminal but the keyboard one, the full
// screen goes to the controlling terminal, as full-screen tools do.
Fd TerminalToDrawOn() {
  if (!isatty(STDIN_FILENO) || isatty(STDOUT_FILENO)) return Fd();
  return Fd(open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
}

// The session's name log: the one a parent of the session passed on, or a
// new one for this program and its children. Without one, the program names
// files for itself alone.
int JoinOrCreateNameLog(bool owner) {
  int fd = owner ? -1 : DescriptorFromEnvironment(kNamesVariable);
  if (fd < 0) {
    fd = CreateNameLog();
    if (fd < 0) {
      unsetenv(kNamesVariable);
      return -1;
    }
    setenv(kNamesVariable, std::to_string(fd).c_str(), 1);
  }
  fcntl(fd, F_SETFD, 0);  // inherited by the session's programs, as the segment is
  return fd;
}

ConsoleSegment JoinOrCreate(bool& owner) {
  // A file-size limit shows as a failed write (EFBIG), never as a signal
  // that ends the program; foreign programs get the default back.
  signal(SIGXFSZ, SIG_IGN);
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
    const std::string message = "zan: " + ConsoleSegment::WhyNotCreated(errno) + "\n";
    (void)!write(STDERR_FILENO, message.data(), message.size());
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

std::string BaseName(const char* path) {
  std::string p = path != nullptr ? path : "zan";
  std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

struct PcHooks : ChildHooks {
  explicit PcHooks(Pc& pc) : pc_(pc) {}
  void BeforeChild(bool foreign) override { pc_.BeforeChild(foreign); }
  void AfterChild(bool foreign) override { pc_.AfterChild(foreign); }
  void ChildStarted(pid_t child) override { PcSignals::PassOnTo(child); }
  Pc& pc_;
};

// A program that a signal broke off ends, after its clean-up, by that
// signal, as the shell and any parent expect (Ctrl-C gives 130, and a loop
// around the program stops). Registered before the PC's own end at exit,
// so it runs after it.
volatile sig_atomic_t ending_signal = 0;

void EndBySignalAtExit() {
  const int sig = ending_signal;
  if (sig == 0) return;
  std::fflush(nullptr);
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
}

void EndBySignalOnce() {
  static const bool registered = std::atexit(EndBySignalAtExit) == 0;
  (void)registered;
}

}  // namespace

Pc::Pc(int argc, char** argv)
    : keyboard_missing_(!FillStandardDescriptors()),
      name_(BaseName(argc > 0 ? argv[0] : nullptr)),
      segment_(JoinOrCreate(owner_)),
      clock_(segment_->clock),
      tty_(TerminalToDrawOn()),
      idle_(segment_->idle, DescriptorFromEnvironment(kIdleVariable)) {
  EndBySignalOnce();
  int out_fd = tty_.ok() ? tty_.get() : STDOUT_FILENO;
  if (owner_) {
    Terminal::InitializeSession(*segment_, STDIN_FILENO, out_fd);
    // A program that prints a line and ends at once never takes the screen.
    segment_->terminal.last_present_ns = MonotonicNanos();
  }
  terminal_ = std::make_unique<Terminal>(*segment_, STDIN_FILENO, out_fd);
  signals_ = std::make_unique<PcSignals>(*segment_, owner_, STDIN_FILENO, out_fd);
  int wake_fd = DescriptorFromEnvironment(kWakeVariable);
  if (terminal_->attached()) {
    keys_ = TerminalKeySource(*segment_, terminal_->in_fd());
  } else if (wake_fd >= 0) {
    keys_ = RunnerKeySource(wake_fd);
  } else {
    keys_ = StandardInputKeySource(*segment_);
  }
  console_ = std::make_unique<ConsoleDevice>(*segment_);
  drives_ = std::make_unique<Drives>();
  if (int names = JoinOrCreateNameLog(owner_); names >= 0) drives_->ShareNamesThrough(names);
  files_ = std::make_unique<DosFiles>(*drives_);
  if (std::string error; !TailFromHost(argc, argv, tail_, error)) {
    std::fprintf(stderr, "%s: %s\n", argc > 0 ? argv[0] : "zan", error.c_str());
    std::exit(1);
  }
  for (char** e = environ; *e != nullptr; ++e) {
    if (!IsSessionVariable(*e)) environment_.emplace_back(*e);
  }
}

Pc::~Pc() { Shutdown(); }

void Pc::AfterWork() {
  idle_.Activity();
  if (PcSignals::Pending()) HandleSignals();
  // The screen is shown every 16 ms while a program works; the clock is
  // read only every 32nd call to keep tight loops cheap.
  if ((++video_calls_ & 31) == 0) terminal_->PresentIfDue();
}

void Pc::HandleSignals() {
  if (signals_->TakeResize()) terminal_->Resized();
  if (signals_->TakeStop()) Suspend();
  if (signals_->TakeContinue()) Resume();
  CheckBreak();
}

void Pc::CheckBreak() {
  bool signalled = false;
  int sig = signals_->TakeBreak(&signalled);
  if (sig == 0) return;
  if (signalled) {
    // The first signal is the one the program ends by, and output that
    // cannot be written now (a full pipe, a stopped terminal) must not
    // hold up the end it asks for.
    if (ending_signal == 0) ending_signal = sig;
    BoundEndingWrites(30);
  }
  if (break_handler_ != nullptr) {
    void (*handler)() = break_handler_;
    break_handler_ = nullptr;  // a second break while the handler runs ends at once
    handler();
  }
  End(128 + sig);
}

void Pc::Suspend() {
  // Without a shell to resume the job, a stop would freeze it for good.
  if (segment_->terminal.job_control == 0 || (owner_ && !JobControlForThisGroup())) return;
  screen_before_stop_ = screen_before_stop_ || terminal_->full_screen();
  // The shell's "Stopped" line lands on the normal screen, in cooked mode.
  terminal_->LeaveFullScreen();
  // The whole job stops: a parent waiting for this child must stop too, or
  // the shell would not see the job stopped.
  kill(0, SIGSTOP);
}

void Pc::Resume() {
  if (!screen_before_stop_ || !terminal_->attached()) return;
  if (!terminal_->in_foreground()) {
    // Continued in the background (bg): wait for fg, which continues us again.
    if (segment_->terminal.job_control != 0) kill(0, SIGSTOP);
    if (!terminal_->in_foreground()) return;
  }
  screen_before_stop_ = false;
  terminal_->Present();  // full screen again, all of it repainted
}

void Pc::SetCursor(int row, int column) {
  segment_->cursor_row = static_cast<std::uint8_t>(row);
  segment_->cursor_column = static_cast<std::uint8_t>(column);
  AfterWork();
}

void Pc::ScrollWholeScreen() {
  for (int i = 0; i < kCells; ++i) {
    segment_->video[2 * i] = ' ';
    segment_->video[2 * i + 1] = 0x07;
  }
  AfterWork();
}

void Pc::WriteCharacter(std::uint8_t character, std::uint8_t attribute) {
  int row = segment_->cursor_row;
  int column = segment_->cursor_column;
  if (row < kRows && column < kColumns) {
    std::uint8_t* cell = segment_->video + 2 * (row * kColumns + column);
    cell[0] = character;
    cell[1] = attribute;
  }
  AfterWork();
}

void Pc::ReadCell(int row, int column, std::uint8_t& character, std::uint8_t& attribute) const {
  if (row < 0 || row >= kRows || column < 0 || column >= kColumns) {
    character = ' ';
    attribute = 0x07;
    return;
  }
  const std::uint8_t* cell = segment_->video + 2 * (row * kColumns + column);
  character = cell[0];
  attribute = cell[1];
}

void Pc::PutVideo(const std::uint8_t* image) {
  std::memcpy(segment_->video, image, kVideoBytes);
  AfterWork();
}

void Pc::Teletype(std::uint8_t character) {
  SegmentData& s = *segment_;
  if (character == '\r') {
    s.cursor_column = 0;
  } else if (character == '\n') {
    if (s.cursor_row >= kRows - 1) {
      // The teletype scroll fills the new row with the attribute of the
      // cell under the cursor, as the BIOS does.
      std::uint8_t under = 0, attribute = 0;
      ReadCell(kRows - 1, s.cursor_column, under, attribute);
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
    std::uint8_t under = 0, attribute = 0;
    ReadCell(s.cursor_row, s.cursor_column, under, attribute);
    WriteCharacter(character, attribute);
    if (++s.cursor_column >= kColumns) {
      s.cursor_column = 0;
      Teletype('\n');
    }
  }
  AfterWork();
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
    AfterWork();
    terminal_->PresentIfDue();
    if (owner_) terminal_->SendScrolledRows(STDOUT_FILENO);
    // Output that no longer arrives ends the program rather than going on unseen.
    if (HostWriteError() != 0) End(1);
  }
}

void Pc::TakeKeys(short revents) {
  if (keys_ended_ && keys_->EndIsHangUp()) return;
  if (keys_->Take(revents, QueueRoom(*segment_)) == KeySource::State::kEnded && !keys_ended_) {
    keys_ended_ = true;
    // The terminal or the runner has gone: nobody sees or types any more.
    if (keys_->EndIsHangUp()) PcSignals::NoteBreak(SIGHUP);
  }
}

void Pc::TakeInput(int timeout_ms) {
  HandleSignals();
  // A full queue is not read: the kernel keeps the rest until there is room.
  bool room = QueueRoom(*segment_) > kKeysPerReadReserve;
  int input_fd = room && !(keys_ended_ && keys_->EndIsHangUp()) ? keys_->fd() : -1;
  pollfd fds[2] = {{input_fd, POLLIN, 0}, {signals_->wake_fd(), POLLIN, 0}};
  int r = poll(fds, 2, timeout_ms);
  if (r < 0) fds[0].revents = 0;
  if (fds[1].revents != 0) signals_->Drain();
  HandleSignals();
  TakeKeys(fds[0].revents);
  CheckBreak();
}

void Pc::WaitForInput(bool with_clock) {
  std::int64_t wait_ns = -1;
  if (with_clock) wait_ns = clock_.NanosUntilNextTick();
  std::int64_t decoder_ns = keys_->DecoderWait_ns();
  if (decoder_ns >= 0 && (wait_ns < 0 || decoder_ns < wait_ns)) wait_ns = decoder_ns;
  if (keys_ended_ && !with_clock && decoder_ns < 0) {
    // The input is used up and the program waits for a key only: no key
    // can ever come, so the session ends as on a hang-up.
    if (keyboard_missing_) {
      std::string message = name_ + ": no keyboard: standard input is closed and there is no terminal\n";
      (void)!write(STDERR_FILENO, message.data(), message.size());
    }
    PcSignals::NoteBreak(SIGHUP);
    CheckBreak();
  }
  int timeout_ms = wait_ns < 0 ? -1 : static_cast<int>((wait_ns + 999999) / 1000000);
  TakeInput(timeout_ms);
}

void Pc::PresentForKeys() {
  if (!terminal_->attached()) return;
  if (!terminal_->can_take_full_screen()) RefuseFullScreen();
  terminal_->Present();
}

void Pc::RefuseFullScreen() {
  const char* term = std::getenv("TERM");
  std::string message = name_ + ": this terminal cannot show a full screen (TERM is ";
  message += term == nullptr ? std::string("not set") : *term == '\0' ? std::string("empty") : term;
  message += "); set TERM to the terminal's type, such as xterm\n";
  (void)!write(STDERR_FILENO, message.data(), message.size());
  ended_ = true;  // nothing more is written: no screen, no rows
  std::exit(1);
}

void Pc::HoldWhileTooSmall() {
  // The program is hidden, so it must not go on unseen: it waits here until
  // the terminal is big enough, and what is typed meanwhile goes nowhere
  // (the bell says so). Ctrl-C still ends it.
  while (terminal_->attached() && terminal_->full_screen() && terminal_->too_small()) {
    std::int64_t decoder_ns = keys_->DecoderWait_ns();
    int timeout_ms = decoder_ns < 0 ? -1 : static_cast<int>((decoder_ns + 999999) / 1000000);
    int input_fd = keys_ended_ ? -1 : keys_->fd();
    pollfd fds[2] = {{input_fd, POLLIN, 0}, {signals_->wake_fd(), POLLIN, 0}};
    int r = poll(fds, 2, timeout_ms);
    if (r < 0) fds[0].revents = 0;
    if (fds[1].revents != 0) signals_->Drain();
    KeyboardBuffer& kb = segment_->keyboard;
    std::uint32_t tail = kb.tail.load();
    std::uint32_t queued = segment_->key_queue.count;
    TakeKeys(fds[0].revents);
    if (kb.tail.load() != tail || segment_->key_queue.count != queued) {
      kb.tail.store(tail);
      segment_->key_queue.count = queued;
      terminal_->Bell();
    }
    HandleSignals();
    // Nor is half a key sequence typed meanwhile finished afterwards.
    if (!terminal_->too_small()) segment_->terminal.decoder.length = 0;
  }
}

bool Pc::KeyWaiting(BiosKey& key) {
  HandleSignals();
  HoldWhileTooSmall();
  RefillKeyboard(*segment_);
  if (PeekKey(segment_->keyboard, key)) return true;
  TakeInput(0);
  if (PeekKey(segment_->keyboard, key)) return true;
  std::uint32_t polls = idle_.EmptyPoll();
  if (polls == 1) PresentForKeys();
  if (polls >= kIdlePolls) {
    bool with_clock = idle_.Waiting();
    PresentForKeys();
    if (terminal_->too_small()) return false;  // held at the next poll
    WaitForInput(with_clock);
    if (PeekKey(segment_->keyboard, key)) return true;
  }
  return false;
}

BiosKey Pc::ReadKey() {
  BiosKey key = 0;
  while (!KeyWaiting(key)) {
  }
  PopKey(segment_->keyboard, key);
  RefillKeyboard(*segment_);
  idle_.KeyTaken();
  return key;
}

void Pc::FlushKeyboard() {
  // What has been typed so far goes, as much as the terminal has sent.
  for (int round = 0; round < 16; ++round) {
    machine::FlushKeyboard(*segment_);
    TakeInput(0);
    BiosKey key = 0;
    if (!PeekKey(segment_->keyboard, key)) break;
  }
  machine::FlushKeyboard(*segment_);
}

std::uint32_t Pc::ReadClockTicks() {
  // A hidden program's clock stands still: a slide show does not run on unseen.
  if (segment_->terminal.too_small != 0) HoldWhileTooSmall();
  std::uint32_t ticks = clock_.Ticks();
  idle_.ClockRead(ticks);
  return ticks;
}

int Pc::RunProgram(const std::string& program, const std::string& tail, const Suite& suite) {
  PcHooks hooks(*this);
  return RunChild(*drives_, suite, program, tail, hooks);
}

int Pc::RunHostCommand(const std::vector<std::string>& words, const std::string& dos_file) {
  PcHooks hooks(*this);
  return machine::RunHostCommand(*drives_, words, dos_file, hooks);
}

void Pc::BeforeChild(bool foreign) {
  if (terminal_->attached()) {
    terminal_->Present();
    if (foreign) terminal_->LeaveFullScreen();
  }
  if (foreign) signals_->HandOverKeyboardSignals();
}

void Pc::AfterChild(bool foreign) {
  if (foreign) signals_->TakeBackKeyboardSignals();
  // A stop while the child ran was the child's to act on.
  signals_->ForgetJobControl();
  if (foreign && terminal_->attached()) terminal_->Present();  // takes the terminal back, repaints
  AfterWork();
  CheckBreak();
}

void Pc::Shutdown() {
  if (ended_) return;
  ended_ = true;
  if (terminal_ == nullptr) return;
  bool had_screen = terminal_->full_screen();
  if (had_screen) terminal_->Present();
  if (owner_) {
    terminal_->LeaveFullScreen();
    // The farewell goes where the screen was; a program that only printed
    // leaves its rows, those scrolled off and the screen's, on standard output.
    const int fd = had_screen ? terminal_->out_fd() : STDOUT_FILENO;
    terminal_->SendScrolledRows(fd);
    terminal_->PrintRowsToCursor(fd);
  }
}

void Pc::End(int exit_code) {
  Shutdown();
  if (int e = HostWriteError(); e != 0) {
    // As the host's own tools tell it; the program's exit code says failure.
    std::string message = name_ + ": write error: " + std::strerror(e) + "\n";
    (void)!write(STDERR_FILENO, message.data(), message.size());
    if (exit_code == 0) exit_code = 1;
  }
  std::exit(exit_code);
}

}  // namespace machine
