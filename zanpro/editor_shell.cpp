// The editor shell: the first line of ZANPRO.DEF in the program directory
// names the user's ANSI editor, read afresh on every F2 so that a changed
// setting counts at once. The editor gets the picture's bare name and runs in
// the current directory, where the picture is. Without ZANPRO.DEF the host's
// editor conventions hold: $VISUAL, $EDITOR, /usr/bin/editor.
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/host_install.h"
#include "zanpro/zanpro.h"

namespace {

// The first line of ZANPRO.DEF; opened false when there is none.
Text EditorPath(bool& opened) {
  Text settings = program_directory + "ZANPRO.DEF";
  error_value = 0;
  OpenForReading(settings);
  opened = error_value == 0;
  error_value = 0;
  Text editor = ReadLine();  // empty when the file did not open
  error_value = 0;
  CloseFile();
  return editor;
}

}  // namespace

void EditorShell() {
  Text tail = Text(" ") + viewed_name;
  bool opened = false;
  Text editor = EditorPath(opened);
  if (!opened) {
    RunHostEditor(viewed_name);
    return;
  }
  // A missing setting or a path that names no program only sets 255.
  RunProgram(editor, tail);
  ReadCursor();
}
