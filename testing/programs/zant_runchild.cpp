// A small program of the tests: runs the program named by the first word of
// its command tail with RunProgram, handing on the rest of the tail exactly
// (from the blank after that word), and ends with the child's exit code.
// Chains of it show what the loader starts.
#include <cstddef>

#include "platform/dos.h"

int main(int argc, char** argv) {
  StartProgram(argc, argv);
  const char* tail = reinterpret_cast<const char*>(program_segment_prefix + 0x81);
  std::size_t length = program_segment_prefix[0x80];
  std::size_t start = 0;
  while (start < length && tail[start] == ' ') ++start;
  std::size_t end = start;
  while (end < length && tail[end] != ' ') ++end;
  if (end == start) EndProgram(254);
  RunProgram(Text(tail + start, end - start), Text(tail + end, length - end));
  EndProgram(error_value);
}
