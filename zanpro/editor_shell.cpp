// The editor shell: the first line of ZANPRO.DEF in the program directory
// names the user's ANSI editor, read afresh on every F2 so that a changed
// setting counts at once. The editor gets the picture's bare name and runs in
// the current directory, where the picture is.
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/host_install.h"
#include "zanpro/zanpro.h"

namespace {

// The first line of ZANPRO.DEF; an installed copy whose program directory
// holds no ZANPRO.DEF starts the host's editor instead.
Text EditorPath() {
  Text settings = program_directory + "ZANPRO.DEF";
  error_value = 0;
  OpenForReading(settings);
  bool opened = error_value == 0;
  error_value = 0;
  Text editor = ReadLine();  // empty when the file did not open
  error_value = 0;
  CloseFile();
  if (!opened && !InstalledProgramDirectory().empty()) return HostEditor();
  return editor;
}

}  // namespace

void EditorShell() {
  // The editor gets the file that was listed, or nothing.
  if (!ListedFileIsThere(viewed_name)) return;
  Text tail = Text(" ") + viewed_name;
  Text editor = EditorPath();
  // A missing setting or a path that names no program only sets 255.
  RunProgram(editor, tail);
  ReadCursor();
  TakeListedFile(viewed_name);
}
