#include "machine/pc.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "machine/keyboard/pc_key_sources.h"
#include "machine/pictures/typed_record.h"
#include "machine/program/loader.h"
#include "machine/session/session_variables.h"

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
int JoinOrCreateNameLog(bool owner, const std::optional<std::string>& passed) {
  int fd = owner ? -1 : DescriptorOf(passed);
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

// The session's segment, joined or made; one that is not ok() could not be
// made, for the reason in `error` (an errno).
ConsoleSegment JoinOrCreate(const std::optional<std::string>& passed, bool& owner, int& error) {
  // A file-size limit shows as a failed write (EFBIG), never as a signal
  // that ends the program; foreign programs get the default back.
  signal(SIGXFSZ, SIG_IGN);
  int fd = DescriptorOf(passed);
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
    error = errno;
    return created;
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

}  // namespace

std::unique_ptr<Pc> Pc::Start(int argc, char** argv, PcStartFailure& failure) {
  const bool keyboard_missing = !FillStandardDescriptors();
  Settings settings = ReadSettings();
  bool owner = false;
  int why = 0;
  ConsoleSegment segment = JoinOrCreate(settings.console, owner, why);
  if (!segment.ok()) {
    failure = {"zan: " + ConsoleSegment::WhyNotCreated(why), 125};
    return nullptr;
  }
  const std::string name = BaseName(argc > 0 ? argv[0] : nullptr);
  // The session's first program (the owner, or the first a runner starts)
  // sets the line speed for all of them.
  if (segment->clock.line_set.exchange(1) == 0) {
    if (!settings.line_speed_error.empty()) {
      failure = {name + ": " + settings.line_speed_error, 1};
      return nullptr;
    }
    segment->clock.line_baud.store(settings.line_speed.baud());
  }
  std::string tail;
  if (std::string error; !TailFromHost(argc, argv, settings.tail, tail, error)) {
    failure = {std::string(argc > 0 ? argv[0] : "zan") + ": " + error, 1};
    return nullptr;
  }
  return std::unique_ptr<Pc>(
      new Pc(std::move(settings), std::move(segment), owner, keyboard_missing, name, std::move(tail)));
}

Pc::Pc(Settings settings, ConsoleSegment segment, bool owner, bool keyboard_missing, const std::string& name,
       std::string tail)
    : settings_(std::move(settings)),
      owner_(owner),
      keyboard_missing_(keyboard_missing),
      segment_(std::move(segment)),
      clock_(segment_->clock),
      tty_(TerminalToDrawOn()),
      idle_(segment_->idle, DescriptorOf(settings_.idle)),
      tail_(std::move(tail)) {
  int out_fd = tty_.ok() ? tty_.get() : STDOUT_FILENO;
  if (owner_) {
    Terminal::InitializeSession(*segment_, STDIN_FILENO, out_fd, settings_);
    // A program that prints a line and ends at once never takes the screen.
    segment_->terminal.last_present_ns = MonotonicNanos();
  }
  terminal_ = std::make_unique<Terminal>(*segment_, STDIN_FILENO, out_fd, settings_);
  session_ = std::make_unique<SessionEnd>(*segment_, *terminal_, idle_, owner_, out_fd, name, settings_.term);
  int wake_fd = DescriptorOf(settings_.wake);
  std::unique_ptr<KeySource> keys;
  if (terminal_->attached()) {
    keys = TerminalKeySource(*segment_, terminal_->in_fd());
  } else if (wake_fd >= 0) {
    keys = RunnerKeySource(wake_fd);
  } else {
    keys = StandardInputKeySource(*segment_);
  }
  keyboard_ = std::make_unique<BiosKeyboard>(*segment_, clock_, *terminal_, *session_, idle_, std::move(keys),
                                             keyboard_missing_, name);
  video_ = std::make_unique<BiosVideo>(*segment_, *terminal_, *session_, owner_);
  // Only a picture someone watches arrives at the line's speed: a terminal or a runner's session.
  typed_ = std::make_unique<PacedConsole>(*video_, *keyboard_, clock_, LineSpeed(segment_->clock.line_baud.load()),
                                          terminal_->attached() || wake_fd >= 0);
  drives_ = std::make_unique<Drives>(settings_.drive_c);
  if (int names = JoinOrCreateNameLog(owner_, settings_.names); names >= 0) drives_->ShareNamesThrough(names);
  files_ = std::make_unique<DosFiles>(*drives_);
  files_->MoveDeletesToTrash(settings_.trash, settings_.home_trash);
  programs_ = std::make_unique<ProgramStart>(*drives_, *terminal_, *session_);
  for (const std::string& e : settings_.environment) {
    if (!IsSessionVariable(e.c_str())) environment_.push_back(e);
  }
}

Pc::~Pc() { session_->Shutdown(); }

std::uint64_t Pc::KeepTypedRecord(DosHandle handle) {
  const int fd = files_->HostDescriptor(handle);
  return fd >= 0 ? machine::KeepTypedRecord(*segment_, fd, settings_.sauce, settings_.columns) : kWholeFile;
}

}  // namespace machine
