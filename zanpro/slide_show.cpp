// The slide show: every picture of the list in list order, each for the
// slide delay in units of 18 clock ticks. SPACE goes on at once, ESC leaves
// through the exit routine; after the last picture the program ends at once
// and leaves that picture on the screen.
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "zanpro/zanpro.h"

namespace {

constexpr std::uint32_t kTicksPerUnit = 18;

}  // namespace

void SlideShow() {
  for (int i = 1; i <= list_count; ++i) {
    // A key left waiting is used up here; only ESC means something.
    Text key = PollKey();
    if (key[0] == kEscape) ExitRoutine();
    Text tail = kTypeCommand + file_list[i].Trimmed();
    ClearScreen();
    RunProgram(kCommandInterpreter, tail);
    SlideWait();
  }
  EndProgram(0);
}

// The key tests look at the key text alone, so ALT-D (scan code 20h) goes on
// like SPACE.
void SlideWait() {
  std::uint32_t start_tick = ReadClockTicks();
  for (;;) {
    Text key = PollKey();
    if (key[0] == kSpace) return;
    if (key[0] == kEscape) ExitRoutine();
    std::uint32_t current_tick = ReadClockTicks();
    std::uint32_t elapsed_ticks = current_tick - start_tick;
    // The counter starts again from 0 at midnight.
    if (current_tick < start_tick) elapsed_ticks += kTicksPerDay;
    std::uint32_t elapsed_units = elapsed_ticks / kTicksPerUnit;
    if (elapsed_units >= static_cast<std::uint32_t>(slide_delay)) return;
  }
}
