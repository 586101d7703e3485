// A small program of the tests: its lines' thread made to fail as its first
// word says (pipe: no wake for it, thread: no thread, none), then as many
// numbered lines as its second word says typed to the console in one write,
// as TYPE types a long text, and the end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/terminal/line_writer.h"
#include "platform/dos.h"

int main(int argc, char** argv) {
  const char* fault = argc > 1 ? argv[1] : "none";
  if (std::strcmp(fault, "pipe") == 0) machine::InjectLineWriterFault(machine::LineWriterFault::kNoWakePipe);
  if (std::strcmp(fault, "thread") == 0) machine::InjectLineWriterFault(machine::LineWriterFault::kNoThread);
  StartProgram(argc, argv);
  const int lines = argc > 2 ? std::atoi(argv[2]) : 0;
  std::string text;
  for (int i = 0; i < lines; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "line %06d\r\n", i);
    text += line;
  }
  WriteConsole(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  EndProgram(0);
}
