// The work files' screen images, with a copy of each kept in memory. The
// viewer and the export rely on them to put a screen back; when the file
// cannot be written (a read-only folder of art, a full disk) the copy in
// memory stands in, so an older file from an earlier view is never shown.
#include "platform/dos.h"
#include "platform/files.h"
#include "zanpro/zanpro.h"

void KeepScreen(const Text& file_name, std::uint8_t* image, bool& on_disk) {
  ReadScreenImage(image);
  SaveScreen(file_name);
  on_disk = error_value == 0;
}

void PutBackScreen(const Text& file_name, const std::uint8_t* image, bool on_disk) {
  if (on_disk) {
    RestoreScreen(file_name);
    if (error_value == 0) return;
  }
  WriteScreenImage(image);
}
