// The command interpreter's loop: the /C command, batch files, the sinks of
// console output, and the commands without a file of their own.
#include "command/interpreter.h"

#include <string>
#include <utility>

#include "command/messages.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace command {
namespace {

constexpr std::string_view kCrLf = "\r\n";

bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string TrimmedBlanks(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return std::string(s.substr(a, b - a));
}

}  // namespace

void Interpreter::Write(const std::uint8_t* bytes, std::size_t n) {
  switch (sink_) {
    case Sink::kConsole: WriteConsole(bytes, n); break;
    case Sink::kNull: break;
    case Sink::kFile: {
      if (OutputFailed()) break;
      std::size_t done = 0;
      const DosError e = disk_.Write(sink_handle_, bytes, n, done);
      ServeBreak();
      // DOS tells a full disk by the count alone.
      if (e != DosError::kNone) {
        sink_error_ = e;
      } else if (done < n) {
        sink_error_ = DosError::kDiskFull;
      }
      break;
    }
  }
}

void Interpreter::Write(std::string_view bytes) {
  Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void Interpreter::Line(std::string_view text) {
  Write(text);
  Write(kCrLf);
}

void Interpreter::ConsoleLine(std::string_view text) {
  const Sink saved = sink_;
  sink_ = Sink::kConsole;
  Line(text);
  sink_ = saved;
}

void Interpreter::Error(std::string_view subject, std::string_view message, bool to_console) {
  if (errors_to_host_) {
    PrintHostError("zancom", subject, message);
  } else if (to_console) {
    ConsoleLine(message);
  } else {
    Line(message);
  }
}

std::string Interpreter::ReadFault(std::string_view dos_path) {
  return ReadFaultMessage(disk_.DriveOf(dos_path));
}

bool Interpreter::OpenRedirection(const Command& c) {
  if (c.redirection == Redirection::kNone) return true;
  if (DosDisk::NamesNullDevice(c.target)) {
    sink_ = Sink::kNull;
    return true;
  }
  DosError e = DosError::kFileNotFound;
  if (c.redirection == Redirection::kAppend) {
    // As DOS: open the file and move to its end (LSEEK from the end), and
    // make it only when there is none. A device or a pipe has no end to go
    // to: it is written as it stands.
    e = disk_.Open(c.target, AccessMode::kReadWrite, sink_handle_);
    if (e == DosError::kNone) {
      std::uint64_t end = 0;
      const DosError seek = disk_.SeekFromEnd(sink_handle_, 0, end);
      if (seek != DosError::kNone && seek != DosError::kInvalidFunction) {
        disk_.Close(sink_handle_);
        e = seek;
      }
    } else if (e == DosError::kFileNotFound) {
      e = disk_.Create(c.target, sink_handle_);
    }
  } else {
    e = disk_.Create(c.target, sink_handle_);
  }
  if (e != DosError::kNone) {
    Error(c.target, kFileCreationError, true);
    return false;
  }
  sink_ = Sink::kFile;
  return true;
}

bool Interpreter::CloseRedirection() {
  if (sink_ == Sink::kFile) {
    const DosError e = disk_.Close(sink_handle_);
    if (e != DosError::kNone && !OutputFailed()) sink_error_ = e;
  }
  sink_ = Sink::kConsole;
  const DosError failed = std::exchange(sink_error_, DosError::kNone);
  if (failed == DosError::kNone) return true;
  Error("", WriteFailureMessage(failed), true);
  return false;
}

bool Interpreter::IsBatch(const std::string& name, std::string& batch) const {
  const std::string upper = UpperAscii(name);
  if (EndsWith(upper, ".BAT")) {
    batch = name;
    return true;
  }
  const std::size_t slash = upper.find_last_of("\\/:");
  const std::string last = slash == std::string::npos ? upper : upper.substr(slash + 1);
  if (last.empty() || last.find('.') != std::string::npos) return false;
  std::uint8_t attributes = 0;
  if (disk_.GetAttributes(name + ".BAT", attributes) == DosError::kNone &&
      (attributes & kDosDirectory) == 0) {
    batch = name + ".BAT";
    return true;
  }
  return false;
}

const std::array<Interpreter::Builtin, 4> Interpreter::kBuiltins = {{
    {"TYPE", &Interpreter::Type},
    {"COPY", &Interpreter::Copy},
    {"ECHO", &Interpreter::Echo},
    {"CLS", &Interpreter::Clear},
}};

const Interpreter::Builtin* Interpreter::FindBuiltin(std::string_view upper_name) {
  for (const Builtin& b : kBuiltins) {
    if (b.name == upper_name) return &b;
  }
  return nullptr;
}

bool Interpreter::Run(const Command& c) {
  const std::string name = UpperAscii(c.name);
  // A redirection alone makes its file and is done: the next command's
  // output goes where that command says.
  // A line that starts with a switch ("/bin/sleep 1") names no command DOS could run.
  if (name.empty() && !TrimmedBlanks(c.arguments).empty()) {
    const std::string words = TrimmedBlanks(c.arguments);
    Error(words.substr(0, words.find_first_of(" \t")), kBadCommand, true);
    return false;
  }
  if (name.empty()) return c.redirection == Redirection::kNone || (OpenRedirection(c) && CloseRedirection());
  if (name[0] == ':') return true;  // a label
  if (name == "REM") return true;
  const Builtin* builtin = FindBuiltin(name);
  std::string batch;
  if (builtin == nullptr && IsBatch(c.name, batch)) {
    if (in_batch_) {
      next_batch_ = batch;  // DOS: a batch named in a batch does not return
      return true;
    }
    return RunBatch(batch);
  }
  if (!OpenRedirection(c)) return false;
  bool ok = false;
  if (builtin != nullptr) {
    ok = (this->*builtin->run)(c.arguments);
  } else {
    Error(c.name, kBadCommand, true);
  }
  return CloseRedirection() && ok;
}

bool Interpreter::Echo(const std::string& arguments) {
  const std::string word = UpperAscii(TrimmedBlanks(arguments));
  if (arguments.empty() || (word.empty() && arguments[0] != '.')) {
    Line(echo_ ? kEchoIsOn : kEchoIsOff);
    return true;
  }
  if (word == "OFF") {
    echo_ = false;
    return true;
  }
  if (word == "ON") {
    echo_ = true;
    return true;
  }
  // The one separator after ECHO (a blank, '.' or '/') is not part of the text.
  Line(std::string_view(arguments).substr(1));
  return true;
}

bool Interpreter::Clear(const std::string& /*arguments*/) {
  ClearScreen();
  return true;
}

bool Interpreter::RunBatch(std::string name) {
  bool all_ok = true;
  const bool was_in_batch = in_batch_;
  in_batch_ = true;
  // A batch's names are DOS's, whoever started it: new files in capitals.
  disk_.MakeNewNamesAsGiven(false);
  while (!name.empty()) {
    DosHandle h = 0;
    DosError e = disk_.Open(name, AccessMode::kRead, h);
    if (e != DosError::kNone) {
      Error(name, e == DosError::kFileNotFound ? std::string_view("Batch file missing") : MessageFor(e),
            true);
      all_ok = false;
      break;
    }
    ScopedDosHandle file = disk_.Own(h);
    const std::string name_shown = std::move(name);
    name.clear();
    bool read_failed = false;
    // One line at a time, through a buffer of fixed size: a batch that is
    // endless or has no line end (a FIFO, /dev/zero) costs no memory, and
    // a break ends it between two reads.
    BatchLineReader reader;
    std::uint8_t buffer[512];
    std::size_t held = 0, used = 0;
    unsigned line_number = 0;
    for (;;) {
      bool complete = false;
      while (!complete && !read_failed && !reader.ended()) {
        if (used == held) {
          std::size_t done = 0;
          const DosError read_error = disk_.Read(file.get(), buffer, sizeof buffer, done);
          ServeBreak();
          if (read_error != DosError::kNone) {
            // What was read of a line that cannot be read whole does not run.
            Error(name_shown, ReadFault(name_shown), true);
            read_failed = true;
            break;
          }
          if (done == 0) {
            reader.Finish(complete);
            break;
          }
          held = done;
          used = 0;
        }
        used += reader.Feed(std::string_view(reinterpret_cast<const char*>(buffer) + used, held - used), complete);
      }
      if (read_failed) {
        all_ok = false;
        break;
      }
      if (!complete) break;
      ++line_number;
      if (reader.too_long()) {
        // Run cut, it could name another file than the one written.
        const std::string message = LineTooLongMessage(name_shown, line_number);
        Error("", errors_to_host_ ? std::string_view(message).substr(1) : std::string_view(message), true);
        all_ok = false;
        break;
      }
      const std::string line = reader.line();
      const Command c = ParseCommand(line);
      if (c.name.empty() && c.redirection == Redirection::kNone && TrimmedBlanks(c.arguments).empty()) continue;
      if (!c.name.empty() && c.name[0] == ':') continue;
      if (echo_ && !c.hidden) {
        // As COMMAND.COM shows a batch line: a blank line, the prompt, the line.
        const Sink saved = sink_;
        sink_ = Sink::kConsole;
        Write(kCrLf);
        Write(disk_.DosPathOf(".").append(1, '>'));
        Line(TrimmedBlanks(line));
        sink_ = saved;
      }
      all_ok = Run(c) && all_ok;
      if (!next_batch_.empty()) {
        name = std::move(next_batch_);
        next_batch_.clear();
        break;
      }
    }
  }
  in_batch_ = was_in_batch;
  return all_ok;
}

bool Interpreter::RunTail(std::string_view command_line) {
  return Run(ParseCommand(command_line));
}

}  // namespace command
