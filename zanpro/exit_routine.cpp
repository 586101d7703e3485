// The exit routine: a clean screen with the farewell lines on rows 0 and 1,
// both work files removed, exit code 0. ESC in the browser or the slide
// show, and a break (Ctrl-C, a hang-up, a termination signal), come here.
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "zanpro/zanpro.h"

void ExitRoutine() {
  ClearScreen();
  SetColour(7, 0);
  MoveCursor(0, 0);
  PrintText("Thank you for using ZAN Pro v2.60, the ANSI art browser.");
  NewLine();
  PrintText("May your screens stay colourful. Goodbye!");
  NewLine();
  // Only the files this run made: one that was never written, or another
  // session's of the same name, only sets the error value.
  error_value = 0;
  DeleteWorkFile(kMenuFile);
  error_value = 0;
  DeleteWorkFile(kSaveFile);
  EndProgram(0);
}
