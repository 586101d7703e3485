// The editor shell: the first line of ZANPRO.DEF in the program directory
// names the user's ANSI editor, read afresh on every F2 so that a changed
// setting counts at once. The editor gets the picture's bare name and runs in
// the current directory, where the picture is. Without ZANPRO.DEF the host's
// editor conventions hold: $VISUAL, $EDITOR, /usr/bin/editor, and only on a
// terminal: a runner's session has none to hand over, and a host editor
// would draw into the runner's output. An editor that cannot be started is
// told in a box, and why on standard error at the end. A picture inside a
// pack is not edited: a pack is never written.
#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/host_install.h"
#include "zanpro/zanpro.h"

namespace {

// The first line of ZANPRO.DEF; opened false when there is none. False
// for a line too long to be taken whole.
bool EditorPath(Text& editor, bool& opened) {
  Text settings = program_directory + "ZANPRO.DEF";
  error_value = 0;
  OpenForReading(settings);
  opened = error_value == 0;
  error_value = 0;
  editor = ReadLine();  // empty when the file did not open
  // A line longer than a path may be is refused, never cut: its first 80
  // characters may name another program. Exactly 80 end at the next byte.
  bool too_long = false;
  if (error_value == kLineCut) {
    error_value = 0;
    Text rest = ReadLine();
    too_long = !rest.empty() || (error_value != 0 && error_value != kEndOfFile);
  }
  error_value = 0;
  CloseFile();
  if (too_long) return false;
  return true;
}

// Tells that the editor line of ZANPRO.DEF is too long, over the picture,
// until a key; the picture then comes back as it was.
void RefuseLongEditorLine() {
  std::uint8_t picture[kScreenBytes];
  ReadScreenImage(picture);
  DrawBox(10, 25, 25, 2, 14, 4);
  SetColour(12, 4);
  MoveCursor(11, 26);
  PrintText(" *EDITOR LINE TOO LONG*");
  MoveCursor(12, 26);
  PrintText(" in ZANPRO.DEF: not run");
  WaitKey();
  WriteScreenImage(picture);
}

// The last editor that could not be started, and why.
Text failed_editor;
Text failure_reason;

void EditorNotStarted(const Text& editor) {
  failed_editor = editor.empty() ? Text("(an empty line of ZANPRO.DEF)") : editor;
  failure_reason = StartFailure();
  ShowErrorBox(" *ERROR* Editor could not be started ");
}

}  // namespace

// At exit, after the terminal is back: the box could not say why.
void ReportEditorFailure() {
  if (failed_editor.empty() || !StartedFromShell()) return;
  PrintHostError("zanpro", failed_editor.view(),
                 std::string("the editor could not be started: ") + std::string(failure_reason.view()));
}

void EditorShell() {
  // The editor gets the file that was listed, or nothing.
  if (!ListedFileIsThere(viewed_name)) return;
  if (IsInsidePack(viewed_name)) return ShowErrorBox(" *ERROR* Picture is inside a pack: not edited ");
  Text tail = Text(" ") + viewed_name;
  Text editor;
  bool opened = false;
  if (!EditorPath(editor, opened)) return RefuseLongEditorLine();
  if (!opened) {
    if (!SessionHasTerminal()) return ShowErrorBox(" *ERROR* No terminal to edit in ");
    RunHostEditor(viewed_name);
    if (!StartFailure().empty()) EditorNotStarted(HostEditorName());
    return;
  }
  // An editor that ran sets its return code, one that never ran 255 too.
  RunProgram(editor, tail);
  if (!StartFailure().empty()) EditorNotStarted(editor);
  TakeListedFile(viewed_name);
}
