#include "machine/terminal/session_end.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace machine {
namespace {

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

// The exit code of an end the PC asked for, or -1: process-wide as the
// break is, for services that ask Interrupted() with no session at hand.
int noted_end = -1;

void EndBySignalOnce() {
  static const bool registered = std::atexit(EndBySignalAtExit) == 0;
  (void)registered;
}

}  // namespace

SessionEnd::SessionEnd(SegmentData& segment, Terminal& terminal, PcIdle& idle, bool owner, int terminal_out,
                       std::string name, std::optional<std::string> term)
    : segment_(segment),
      terminal_(terminal),
      idle_(idle),
      owner_(owner),
      name_(std::move(name)),
      term_(std::move(term)),
      signals_(segment, owner, STDIN_FILENO, terminal_out) {
  EndBySignalOnce();
}

bool SessionEnd::Interrupted() { return PcSignals::BreakPending() || noted_end >= 0; }

void SessionEnd::AfterWork() {
  idle_.Activity();
  if (PcSignals::Pending()) HandleSignals();
  // The screen is shown every 16 ms while a program works; the clock is
  // read only every 32nd call to keep tight loops cheap.
  if ((++video_calls_ & 31) == 0) terminal_.PresentIfDue();
}

void SessionEnd::HandleSignals() {
  if (signals_.TakeResize()) terminal_.Resized();
  if (signals_.TakeStop()) Suspend();
  if (signals_.TakeContinue()) Resume();
}

int SessionEnd::TakeBreak() {
  bool signalled = false;
  const int sig = signals_.TakeBreak(&signalled);
  if (sig != 0 && signalled) {
    // The first signal is the one the program ends by, and output that
    // cannot be written now (a full pipe, a stopped terminal) must not
    // hold up the end it asks for.
    if (ending_signal == 0) ending_signal = sig;
    BoundEndingWrites(30);
  }
  return sig;
}

void SessionEnd::Suspend() {
  // Without a shell to resume the job, a stop would freeze it for good.
  if (segment_.terminal.job_control == 0 || (owner_ && !JobControlForThisGroup())) return;
  screen_before_stop_ = screen_before_stop_ || terminal_.full_screen();
  // The shell's "Stopped" line lands on the normal screen, in cooked mode.
  terminal_.LeaveFullScreen();
  // The whole job stops: a parent waiting for this child must stop too, or
  // the shell would not see the job stopped.
  kill(0, SIGSTOP);
}

void SessionEnd::Resume() {
  if (!screen_before_stop_ || !terminal_.attached()) return;
  if (!terminal_.in_foreground()) {
    // Continued in the background (bg): wait for fg, which continues us again.
    if (segment_.terminal.job_control != 0) kill(0, SIGSTOP);
    if (!terminal_.in_foreground()) return;
  }
  screen_before_stop_ = false;
  terminal_.Present();  // full screen again, all of it repainted
}

void SessionEnd::Shutdown() {
  if (ended_) return;
  ended_ = true;
  bool had_screen = terminal_.full_screen();
  if (had_screen) terminal_.Present();
  if (owner_) {
    terminal_.LeaveFullScreen();
    // The farewell goes where the screen was; a program that only printed
    // leaves its rows, those scrolled off and the screen's, on standard output.
    const int fd = had_screen ? terminal_.out_fd() : STDOUT_FILENO;
    terminal_.SendScrolledRows(fd);
    terminal_.PrintRowsToCursor(fd, had_screen);
  }
}

int SessionEnd::Finish(int exit_code) {
  if (refused_) return exit_code;  // told already; nothing more is written
  Shutdown();
  if (int e = HostWriteError(); e != 0) {
    // As the host's own tools tell it; the program's exit code says failure.
    std::string message = name_ + ": write error: " + std::strerror(e) + "\n";
    (void)!write(STDERR_FILENO, message.data(), message.size());
    if (exit_code == 0) exit_code = 1;
  }
  return exit_code;
}

void SessionEnd::NoteOutputLost() {
  if (noted_end < 0) noted_end = 1;
}

void SessionEnd::NoteFullScreenRefused() {
  if (noted_end >= 0) return;
  std::string message = name_ + ": this terminal cannot show a full screen (TERM is ";
  message += !term_ ? std::string("not set") : term_->empty() ? std::string("empty") : *term_;
  message += "); set TERM to the terminal's type, such as xterm\n";
  (void)!write(STDERR_FILENO, message.data(), message.size());
  ended_ = true;  // nothing more is written: no screen, no rows
  refused_ = true;
  noted_end = 1;
}

int SessionEnd::EndNoted() const { return noted_end; }

}  // namespace machine
