// A small program of the tests: prints as many numbered lines as its command
// tail says, letting the screen scroll as a report does, then waits for a key.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/dos.h"

int main(int argc, char** argv) {
  StartProgram(argc, argv);
  const std::string tail(reinterpret_cast<const char*>(program_segment_prefix + 0x81), program_segment_prefix[0x80]);
  const int lines = std::atoi(tail.c_str());
  for (int i = 0; i < lines; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "line %03d", i);
    PrintText(line);
    NewLine();
  }
  WaitKey();
  EndProgram(0);
}
