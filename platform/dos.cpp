// Program start and end, the prefix and environment, the clock, video
// memory, the loader and the buffered line input.
#include "platform/dos.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/host_install.h"
#include "platform/pc_instance.h"
#include "platform/screen.h"
#include "platform/suite.h"

std::uint8_t error_value = 0;
std::uint8_t program_segment_prefix[256] = {};

namespace {

// DOS keeps at most 126 bytes of tail before the closing carriage return.
constexpr std::size_t kTailLimit = 126;

bool zan_drive = false;
void (*break_handler)() = nullptr;

}  // namespace

void StartProgram(int argc, char** argv, bool whole_tail) {
  if (!StartPc(argc, argv)) return;  // started already: the prefix and console stay as they are
  const std::string& tail = ThePc().command_tail();
  if (tail.size() > kTailLimit && !whole_tail) {
    std::fprintf(stderr, "%s: the command line is %zu bytes long; a DOS program takes at most %zu\n",
                 argc > 0 ? argv[0] : "zan", tail.size(), kTailLimit);
    EndProgram(1);
  }
  // The program directory, ZAN or else the one an installed copy carries,
  // is drive Z: whatever its length.
  const std::optional<std::string>& zan = ThePc().settings().program_directory;
  const std::string directory = zan ? *zan : std::string(InstalledProgramDirectory().view());
  if (!directory.empty()) {
    std::string host;
    machine::Drives& drives = ThePc().drives();
    zan_drive = drives.Resolve(directory, host) == machine::DosError::kNone && drives.MapDrive('Z', host);
  }
  std::size_t n = tail.size() < kTailLimit ? tail.size() : kTailLimit;
  program_segment_prefix[0x80] = static_cast<std::uint8_t>(n);
  std::memcpy(program_segment_prefix + 0x81, tail.data(), n);
  program_segment_prefix[0x81 + n] = '\r';
  current_colour = 0x07;
}

// The exit is made here, with no service of the PC on the stack: the PC
// ends with the program's other objects at exit.
void EndProgram(int exit_code) { std::exit(ThePc().session().Finish(exit_code)); }

Text ZanDrive() { return zan_drive ? Text("Z:\\") : Text(); }

void SetBreakHandler(void (*handler)()) { break_handler = handler; }

void ServeBreak() {
  if (!machine::SessionEnd::Interrupted()) return;
  machine::SessionEnd& session = ThePc().session();
  // The PC's own end (output lost, no full screen) is no break: the
  // program's handler is not run.
  if (const int code = session.EndNoted(); code >= 0) EndProgram(code);
  const int sig = session.TakeBreak();
  if (sig == 0) return;
  if (break_handler != nullptr) {
    void (*handler)() = break_handler;
    break_handler = nullptr;  // a second break while the handler runs ends at once
    handler();
  }
  EndProgram(128 + sig);
}

const char* EnvironmentString(int n) {
  const auto& env = ThePc().environment();
  if (n < 1 || static_cast<std::size_t>(n) > env.size()) return nullptr;
  return env[static_cast<std::size_t>(n) - 1].c_str();
}

std::uint32_t ReadClockTicks() {
  const std::uint32_t ticks = ThePc().keyboard().ReadClockTicks();
  ServeBreak();
  return ticks;
}

void ReadScreenCell(int row, int column, std::uint8_t& character, std::uint8_t& attribute) {
  ThePc().video().ReadCell(row, column, character, attribute);
}

void ReadScreenImage(std::uint8_t* image) { ThePc().video().GetVideo(image); }

void WriteScreenImage(const std::uint8_t* image) {
  ThePc().video().PutVideo(image);
  ServeBreak();
}

int ReadWholeScreen(std::uint8_t* image) { return ThePc().video().GetWholeVideo(image); }

void WriteWholeScreen(const std::uint8_t* image, int columns) {
  ThePc().video().PutWholeVideo(image, columns);
  ServeBreak();
}

std::uint64_t ScrolledRowCount() { return ThePc().video().history().added; }

std::uint64_t OldestKeptRow() { return machine::FirstKeptRow(ThePc().video().history()); }

void ReadScrolledRow(std::uint64_t n, std::uint8_t* row) {
  std::memcpy(row, machine::HistoryRow(ThePc().video().history(), n), machine::kHistoryRowBytes);
}

void RunProgram(const Text& program, const Text& tail) {
  int code = ThePc().programs().RunProgram(std::string(program.view()), std::string(tail.view()), TheSuite(ThePc().settings()));
  error_value = static_cast<std::uint8_t>(code);
  ServeBreak();
  TellRefusedProgram();
}

void TellRefusedProgram() {
  if (!ThePc().programs().TakeRefusal()) return;
  machine::BiosVideo& video = ThePc().video();
  video.ConsoleWrite(reinterpret_cast<const std::uint8_t*>(kBadCommandOrFileName.data()), kBadCommandOrFileName.size());
  video.ConsoleWrite(reinterpret_cast<const std::uint8_t*>("\r\n"), 2);
  ServeBreak();
}

Text StartFailure() {
  const int error = ThePc().programs().start_error();
  return error == 0 ? Text() : Text(std::strerror(error));
}

namespace {

void Echo(machine::BiosVideo& video, std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) video.ConsoleWrite(&b, 1);
  ServeBreak();
}

// The next key typed; a break instead ends the program here.
machine::BiosKey NextKey(machine::BiosKeyboard& keyboard) {
  machine::BiosKey key = 0;
  while (!keyboard.ReadKey(key)) ServeBreak();
  return key;
}

}  // namespace

// DOS's line editing: Enter ends the line; Backspace takes back the last
// character and its echo; ESC cancels the line ("\", a new line, the cursor
// back under where the line began) and editing starts again. A control
// character is kept as its byte and echoed as ^X, so nothing typed reaches
// the console driver as an escape sequence.
Text ReadBufferedLine(int max_characters) {
  machine::BiosVideo& video = ThePc().video();
  machine::BiosKeyboard& keyboard = ThePc().keyboard();
  keyboard.FlushKeyboard();
  ServeBreak();
  const int start_column = video.cursor_column();
  Text line;
  std::uint8_t widths[128] = {};  // the columns each character's echo took
  for (;;) {
    machine::BiosKey key = NextKey(keyboard);
    std::uint8_t c = machine::KeyChar(key);
    if (c == 0) continue;  // function and cursor keys edit nothing here
    if (c == '\r') {
      Echo(video, {'\r'});
      break;
    }
    if (c == '\b') {
      if (!line.empty()) {
        for (int i = 0; i < widths[line.size() - 1]; ++i) Echo(video, {'\b', ' ', '\b'});
        line = line.DropRight(1);
      }
      continue;
    }
    if (c == 0x1B) {
      Echo(video, {'\\', '\r', '\n'});
      for (int i = 0; i < start_column; ++i) Echo(video, {' '});
      line = Text();
      continue;
    }
    if (static_cast<int>(line.size()) >= max_characters) {
      Echo(video, {'\a'});
      continue;
    }
    int before = video.cursor_column();
    if (c < 0x20 && c != '\t') {
      Echo(video, {'^', static_cast<std::uint8_t>(c + 0x40)});
    } else {
      Echo(video, {c});
    }
    int width = video.cursor_column() - before;
    widths[line.size()] = static_cast<std::uint8_t>(width > 0 ? width : 1);
    line += c;
  }
  return line;
}

void WriteConsole(const std::uint8_t* bytes, std::size_t n) {
  ThePc().video().ConsoleWrite(bytes, n);
  ServeBreak();
}

void StartTypedConsole() { ThePc().typed_console().Start(); }

bool WriteTypedConsole(const std::uint8_t* bytes, std::size_t n) {
  const bool going = ThePc().typed_console().Write(bytes, n);
  ServeBreak();
  return going;
}
