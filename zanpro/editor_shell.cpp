// The editor shell: the first line of ZANPRO.DEF in the program directory
// names the user's ANSI editor, read afresh on every F2 so that a changed
// setting counts at once. The editor gets the picture's bare name and runs in
// the current directory, where the picture is.
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "zanpro/zanpro.h"

void EditorShell() {
  Text tail = Text(" ") + viewed_name;
  Text settings = program_directory + "ZANPRO.DEF";
  error_value = 0;
  OpenForReading(settings);
  error_value = 0;
  Text editor = ReadLine();  // empty when the file did not open
  error_value = 0;
  CloseFile();
  // A missing setting or a path that names no program only sets 255.
  RunProgram(editor, tail);
  ReadCursor();
}
