// The viewer: the browser screen goes to ZANMENU.DAT, the command
// interpreter types the picture through its ANSI driver, and the display
// keys act on it until any other key puts the browser back.
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "zanpro/zanpro.h"

void Viewer(const Text& entry) {
  KeepScreen(kMenuFile, menu_image);
  viewed_name = entry.Trimmed();
  if (!ListedFileIsThere(viewed_name)) {
    // Renamed, deleted or replaced since it was listed: nothing else is shown under its name.
    DrawBox(10, 25, 25, 2, 14, 4);
    SetColour(12, 4);
    MoveCursor(11, 26);
    PrintText("    *FILE IS GONE*");
    MoveCursor(12, 26);
    PrintText(" renamed or deleted");
    WaitKey();
    PutBackScreen(menu_image);
    return;
  }
  Text tail = kTypeCommand + viewed_name;
  ClearScreen();
  RunProgram(kCommandInterpreter, tail);
  ReadCursor();
  for (;;) {
    Text key;
    do {
      key = PollKey();
    } while (key.empty());
    if (extended_key_flag == 1 && key[0] == kScanF1) {
      Export(program_directory + "ZANC.EXE");
    } else if (extended_key_flag == 1 && key[0] == kScanF5) {
      Export(program_directory + "ZANCLONG.EXE");
    } else if (extended_key_flag == 1 && key[0] == kScanF2) {
      EditorShell();
    } else {
      PutBackScreen(menu_image);
      return;
    }
  }
}
