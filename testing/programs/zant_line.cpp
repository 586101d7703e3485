// A small program of the tests: reads one buffered line of at most the
// number of characters on its command line (default 10) at row 2, then
// prints its bytes in hexadecimal on row 10 and waits for a key.
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/dos.h"

int main(int argc, char** argv) {
  StartProgram(argc, argv);
  int limit = argc > 1 ? std::atoi(argv[1]) : 10;
  ClearScreen();
  MoveCursor(2, 4);
  Text line = ReadBufferedLine(limit);
  Text hex("line");
  for (std::size_t i = 0; i < line.size(); ++i) {
    char b[4];
    std::snprintf(b, sizeof b, " %02X", line[i]);
    hex += Text(b);
  }
  MoveCursor(10, 0);
  PrintText(hex);
  WaitKey();
  EndProgram(0);
}
