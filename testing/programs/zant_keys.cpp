// A small program of the tests: prints a title, then for every key the code
// PollKey gives and the extended-key flag, one key a row, until ESC.
#include "platform/console.h"
#include "platform/dos.h"

int main(int argc, char** argv) {
  StartProgram(argc, argv);
  ClearScreen();
  DrawBox(0, 0, 20, 1, 14, 1);
  MoveCursor(1, 2);
  PrintText("keys");
  int row = 3;
  for (;;) {
    Text key = WaitKey();
    MoveCursor(row, 0);
    SetColour(7, 0);
    PrintText(FormatNumber(key[0]));
    PrintText(extended_key_flag ? " ext" : " chr");
    if (++row > 24) row = 3;
    if (key[0] == 27 && !extended_key_flag) break;
  }
  MoveCursor(row, 0);
  PrintText("bye");
  NewLine();
  EndProgram(0);
}
