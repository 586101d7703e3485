// The command interpreter: runs one command (/C) or a batch file, on the PC
// of this program. Console output goes through the console device (the ANSI
// driver), or to the file a redirection names.
//
// Every command answers whether it succeeded; the program's exit code is 0
// when every command did, 1 otherwise (DOS's COMMAND.COM keeps no such
// code; the suite's callers do not look at it, scripts can).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command/command_line.h"
#include "platform/dos_disk.h"
#include "platform/host.h"

namespace command {

class Interpreter {
 public:
  explicit Interpreter(DosDisk& disk) : disk_(disk) {}

  // The command of a /C tail. Returns false when any command failed.
  bool RunTail(std::string_view command_line);

 private:
  enum class Sink { kConsole, kNull, kFile };

  // A command of the interpreter's own: its name in capitals and what
  // carries it out. REM and labels are no commands: they run nothing.
  struct Builtin {
    std::string_view name;
    bool (Interpreter::*run)(const std::string& arguments);
  };
  static const std::array<Builtin, 4> kBuiltins;
  static const Builtin* FindBuiltin(std::string_view upper_name);

  bool Run(const Command& c);
  bool RunBatch(std::string name);
  bool Type(const std::string& arguments);
  bool Copy(const std::string& arguments);
  bool Echo(const std::string& arguments);
  bool Clear(const std::string& arguments);
  bool IsBatch(const std::string& name, std::string& batch) const;

  bool OpenRedirection(const Command& c);
  // False, after DOS's message on the console, when a redirected write failed.
  bool CloseRedirection();

  // TYPE's bytes, each LF as CR LF for a text with Unix line ends; on the
  // console at the session's line speed. False when ESC stopped the TYPE.
  bool WriteTyped(const std::uint8_t* bytes, std::size_t n, bool unix_ends);
  bool WriteTypedPiece(const std::uint8_t* bytes, std::size_t n);

  // Console output of the command now running. A redirected write that
  // fails (a full disk, a device that takes nothing) is remembered: the
  // command then fails with DOS's message, and nothing more is written.
  void Write(std::string_view bytes);
  void Write(const std::uint8_t* bytes, std::size_t n);
  void Line(std::string_view text);
  // Straight to the console, whatever the redirection (the interpreter's own).
  void ConsoleLine(std::string_view text);
  // An error message: DOS's line in the output (the console when
  // to_console), or, from a shell whose output is no terminal, one line on
  // standard error that names the program and the subject.
  void Error(std::string_view subject, std::string_view message, bool to_console = false);
  // The message for a failed read of the file `dos_path` names.
  std::string ReadFault(std::string_view dos_path);
  bool OutputFailed() const { return sink_error_ != DosError::kNone; }

  DosDisk& disk_;
  bool echo_ = true;
  bool in_batch_ = false;
  std::string next_batch_;  // a batch named inside a batch: control goes there
  Sink sink_ = Sink::kConsole;
  DosHandle sink_handle_ = 0;
  DosError sink_error_ = DosError::kNone;
  bool errors_to_host_ = ErrorsToStandardError();
};

}  // namespace command
