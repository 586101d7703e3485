// A small program of the tests: prints its command tail as one line and
// ends, as a program that only reports a message does.
#include "platform/console.h"
#include "platform/dos.h"

int main(int argc, char** argv) {
  StartProgram(argc, argv);
  int n = program_segment_prefix[0x80];
  PrintText(Text(reinterpret_cast<const char*>(program_segment_prefix + 0x81), static_cast<std::size_t>(n)).Trimmed());
  NewLine();
  EndProgram(0);
}
