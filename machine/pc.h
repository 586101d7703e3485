// The PC of one running program: it joins or starts the console session and
// wires the services the platform layer calls, each of its own folder:
// BIOS video (machine/console/bios_video.h), the BIOS keyboard over the idle
// waiter and the key sources (machine/keyboard/bios_keyboard.h), program
// start (machine/program/program_start.h), the end of the session and its
// signals (machine/terminal/session_end.h), and the disk's drives and files.
// The segment is theirs alone: nothing here hands it out.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/console/paced_console.h"
#include "machine/disk/dos_files.h"
#include "machine/disk/drives.h"
#include "machine/keyboard/bios_keyboard.h"
#include "machine/program/program_start.h"
#include "machine/session/clock.h"
#include "machine/session/console_segment.h"
#include "machine/session/fd.h"
#include "machine/session/pc_idle.h"
#include "machine/session/settings.h"
#include "machine/terminal/session_end.h"
#include "machine/terminal/terminal.h"
#include "machine/console/bios_video.h"

namespace machine {

// Why a PC could not be made: the line to tell on standard error and the
// exit status to end with.
struct PcStartFailure {
  std::string message;
  int exit_status = 0;
};

class Pc {
 public:
  // Reads the settings (settings.h), joins the session they name, or starts
  // a new one with this program as its owner. argv[0] names the program in
  // its messages.
  // Nothing when no PC can be made (no segment, a wrong ZAN_BAUD, a host
  // argument that cannot be passed on): `failure` says why, and the caller
  // tells it and ends the program.
  static std::unique_ptr<Pc> Start(int argc, char** argv, PcStartFailure& failure);
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;
  ~Pc();

  BiosVideo& video() { return *video_; }
  BiosKeyboard& keyboard() { return *keyboard_; }
  // TYPE's bytes on the console, at the session's line speed.
  PacedConsole& typed_console() { return *typed_; }
  ProgramStart& programs() { return *programs_; }
  SessionEnd& session() { return *session_; }
  Drives& drives() { return *drives_; }
  DosFiles& files() { return *files_; }
  const std::string& command_tail() const { return tail_; }
  // The settings read at the start, for the services and the platform.
  const Settings& settings() const { return settings_; }
  // The environment as DOS programs see it (the session's own variables left out).
  const std::vector<std::string>& environment() const { return environment_; }

  // TYPE's file: its artist's record kept for the session, and the bytes
  // of it to type (typed_record.h).
  std::uint64_t KeepTypedRecord(DosHandle handle);

  // The terminal's title while the session has the full screen.
  void SetTitle(std::string_view title) { terminal_->SetTitle(title); }
  // Of a text mode wider than the terminal, the columns it shows, and
  // from which column on (terminal.h).
  int ShownColumns() const { return terminal_->ShownColumns(); }
  void ShowFromColumn(int column) { terminal_->ShowFromColumn(column); }
  // The picture typed last asked for 24-bit colours (AnsiState::deep_colour).
  bool deep_colours() const { return segment_->ansi.deep_colour != 0; }
  // The session shows a full screen now.
  bool full_screen() const { return segment_->terminal.full_screen != 0; }
  // The session has a terminal to draw on and read keys from.
  bool has_terminal() const { return terminal_->attached(); }

 private:
  Pc(Settings settings, ConsoleSegment segment, bool owner, bool keyboard_missing, const std::string& name,
     std::string tail);

  const Settings settings_;  // before the services, which keep references into it
  bool owner_ = false;
  bool keyboard_missing_ = false;  // standard input was closed and no terminal is at hand
  ConsoleSegment segment_;
  Clock clock_;
  Fd tty_;  // the terminal to draw on when standard output is not one
  PcIdle idle_;
  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<SessionEnd> session_;
  std::unique_ptr<BiosKeyboard> keyboard_;
  std::unique_ptr<BiosVideo> video_;
  std::unique_ptr<PacedConsole> typed_;
  std::unique_ptr<Drives> drives_;
  std::unique_ptr<DosFiles> files_;
  std::unique_ptr<ProgramStart> programs_;
  std::string tail_;
  std::vector<std::string> environment_;
};

}  // namespace machine
