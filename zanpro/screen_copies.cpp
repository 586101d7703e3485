// The work files' screen images, with a copy of each kept in memory. The
// files are written where the viewer and the export write them, for whoever
// reads them; the program itself always puts a screen back from its own
// copy: a file may be unwritable (a read-only folder, a full disk), a stale
// one from an earlier run, or another session's in the same folder.
#include "platform/dos.h"
#include "platform/files.h"
#include "zanpro/zanpro.h"

void KeepScreen(const Text& file_name, std::uint8_t* image) {
  ReadScreenImage(image);
  SaveScreen(file_name);
}

void PutBackScreen(const std::uint8_t* image) { WriteScreenImage(image); }
