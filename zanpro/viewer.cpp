// The viewer: the browser screen goes to ZANMENU.DAT, the command
// interpreter types the picture through its ANSI driver, and the display
// keys act on it until any other key puts the browser back.
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "zanpro/zanpro.h"

namespace {

// Scan codes of the display keys.
constexpr std::uint8_t kF1 = 59;
constexpr std::uint8_t kF2 = 60;
constexpr std::uint8_t kF5 = 63;

}  // namespace

void Viewer(const Text& entry) {
  KeepScreen(kMenuFile, menu_image);
  viewed_name = entry.Trimmed();
  Text tail = kTypeCommand + viewed_name;
  ClearScreen();
  RunProgram(kCommandInterpreter, tail);
  ReadCursor();
  for (;;) {
    Text key;
    do {
      key = PollKey();
    } while (key.empty());
    if (extended_key_flag == 1 && key[0] == kF1) {
      Export(program_directory + "ZANC.EXE");
    } else if (extended_key_flag == 1 && key[0] == kF5) {
      Export(program_directory + "ZANCLONG.EXE");
    } else if (extended_key_flag == 1 && key[0] == kF2) {
      EditorShell();
    } else {
      PutBackScreen(menu_image);
      return;
    }
  }
}
