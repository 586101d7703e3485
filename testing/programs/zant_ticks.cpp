// A small program of the tests: waits for the number of clock ticks given
// on its command line (or a key), polling as the slide show does, then
// prints how many ticks passed and whether a key cut the wait short.
#include <cstdlib>

#include "platform/console.h"
#include "platform/dos.h"

int main(int argc, char** argv) {
  StartProgram(argc, argv);
  long wanted = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 18;
  std::uint32_t start = ReadClockTicks();
  std::uint32_t elapsed = 0;
  Text key;
  for (;;) {
    key = PollKey();
    if (!key.empty()) break;
    std::uint32_t now = ReadClockTicks();
    elapsed = now >= start ? now - start : now + kTicksPerDay - start;
    if (elapsed >= static_cast<std::uint32_t>(wanted)) break;
  }
  PrintText(key.empty() ? "ticks " : "key ");
  PrintText(FormatNumber(static_cast<std::int16_t>(elapsed)).Trimmed());
  NewLine();
  EndProgram(0);
}
