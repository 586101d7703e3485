#include "machine/terminal/pc_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "machine/terminal/terminal.h"

namespace machine {
namespace {

// The break noted: its signal, with kNotedByProgram when no signal came.
// One atomic word (lock-free, so a handler may set it), changed in one
// step: the lines' thread notes a break and looks for one too.
std::atomic<int> break_state{0};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int kNotedByProgram = 0x100;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t stopped = 0;
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t wake_write = -1;
volatile sig_atomic_t wake_read = -1;
std::atomic<int> break_watch{-1};
volatile sig_atomic_t child = -1;
SegmentData* crash_segment = nullptr;
int crash_in_fd = STDIN_FILENO;
int crash_out_fd = STDOUT_FILENO;

// Every signal whose default ends the program and that a program can catch:
// each one restores the terminal and runs the break path.
constexpr int kEndingSignals[] = {
    SIGINT,  SIGHUP,  SIGTERM, SIGQUIT, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM,
    SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

void Wake(char c) {
  int saved = errno;
  if (wake_write >= 0) (void)!write(wake_write, &c, 1);
  if (c == 'b' && break_watch >= 0) (void)!write(break_watch, &c, 1);
  errno = saved;
}

// Signals sent to this program alone are passed on to the child it waits
// for, which shares its process group: a hang-up reaches only the
// session's leader, kill(1) and a dying runner only the program they name.
// Ctrl-C and Ctrl-\ from the terminal reach the whole group by themselves.
bool PassedOn(int sig, const siginfo_t* info) {
  if (sig == SIGINT || sig == SIGQUIT) return info == nullptr || info->si_code != SI_KERNEL;
  return sig == SIGHUP || sig == SIGTERM;
}

void OnBreak(int sig, siginfo_t* info, void*) {
  int saved = errno;
  // A signal outranks a break the program noted itself.
  break_state.store(sig);
  if (child > 0 && PassedOn(sig, info)) kill(static_cast<pid_t>(child), sig);
  errno = saved;
  Wake('b');
}
void OnResize(int) {
  resized = 1;
  Wake('w');
}
void OnStop(int) {
  stopped = 1;
  Wake('z');
}
void OnContinue(int) {
  continued = 1;
  Wake('c');
}

// A crash must never leave the terminal in raw mode.
void OnCrash(int sig) {
  if (crash_segment != nullptr) RestoreTerminalFromSignal(*crash_segment, crash_in_fd, crash_out_fd);
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

PcSignals::PcSignals(SegmentData& segment, bool crash_handlers, int terminal_in, int terminal_out) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    pipe_read_ = Fd(fds[0]);
    pipe_write_ = Fd(fds[1]);
    wake_write = fds[1];
    wake_read = fds[0];
  }
  // No SA_RESTART: a blocking read or write returns, and the program ends.
  for (int s : kEndingSignals) InstallWithInfo(s, OnBreak);
  Install(SIGWINCH, OnResize, SA_RESTART);
  Install(SIGTSTP, OnStop, SA_RESTART);
  Install(SIGCONT, OnContinue, SA_RESTART);
  if (crash_handlers) {
    crash_segment = &segment;
    crash_in_fd = terminal_in;
    crash_out_fd = terminal_out;
    for (int s : kCrashSignals) Install(s, OnCrash, SA_RESETHAND);
  }
}

PcSignals::~PcSignals() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) sigaction(it->sig, &it->old, nullptr);
  crash_segment = nullptr;
  wake_write = -1;
  wake_read = -1;
}

void PcSignals::Install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  Saved saved{sig, {}};
  if (sigaction(sig, &sa, &saved.old) == 0) saved_.push_back(saved);
}

void PcSignals::InstallWithInfo(int sig, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_sigaction = handler;
  sa.sa_flags = SA_SIGINFO;
  Saved saved{sig, {}};
  if (sigaction(sig, &sa, &saved.old) == 0) saved_.push_back(saved);
}

void PcSignals::Drain() const {
  char buffer[64];
  while (pipe_read_.ok() && read(pipe_read_.get(), buffer, sizeof buffer) > 0) {
  }
}

bool PcSignals::Pending() { return (break_state.load() | resized | stopped | continued) != 0; }

int PcSignals::TakeBreak(bool* signalled) {
  const int state = break_state.exchange(0);
  if (signalled != nullptr) *signalled = (state & kNotedByProgram) == 0;
  return state & ~kNotedByProgram;
}

bool PcSignals::NoteBreak(int sig) {
  int none = 0;
  if (!break_state.compare_exchange_strong(none, sig | kNotedByProgram)) return false;
  Wake('b');
  return true;
}

bool PcSignals::BreakPending() { return break_state.load() != 0; }

int PcSignals::WakeFd() { return wake_read; }

void PcSignals::WatchBreaks(int write_fd) { break_watch = write_fd; }

void PcSignals::StopWatchingBreaks(int write_fd) {
  if (break_watch == write_fd) break_watch = -1;
}

void PcSignals::PassOnTo(pid_t pid) {
  child = pid;
  // A signal that came while the child was being started is its too.
  const int state = break_state.load();
  if (pid > 0 && state != 0 && (state & kNotedByProgram) == 0 && PassedOn(state, nullptr)) kill(pid, state);
}

bool PcSignals::TakeResize() {
  bool r = resized != 0;
  resized = 0;
  return r;
}

bool PcSignals::TakeStop() {
  bool r = stopped != 0;
  stopped = 0;
  return r;
}

bool PcSignals::TakeContinue() {
  bool r = continued != 0;
  continued = 0;
  return r;
}

void PcSignals::ForgetJobControl() {
  stopped = 0;
  continued = 0;
}

void PcSignals::HandOverKeyboardSignals() {
  // As with system(): Ctrl-C is the child's; Ctrl-Z stops the whole job,
  // this program with it, so that the shell sees the job stopped.
  signal(SIGINT, SIG_IGN);
  signal(SIGTSTP, SIG_DFL);
}

void PcSignals::TakeBackKeyboardSignals() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_sigaction = OnBreak;
  sa.sa_flags = SA_SIGINFO;
  sigaction(SIGINT, &sa, nullptr);
  sa = {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnStop;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &sa, nullptr);
}

bool JobControlForThisGroup() {
  pid_t parent = getppid();
  return parent > 1 && getsid(parent) == getsid(0) && getpgid(parent) != getpgrp();
}

}  // namespace machine
