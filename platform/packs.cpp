// The programs that read packs: their drives get the archive reader, and a
// pack named from a shell is a folder to enter. Only these programs link
// libarchive (machine_pack), so the others start without it.
#include "machine/disk/art_pack.h"
#include "machine/program/host_options.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/pc_instance.h"

void ReadPacks() { ThePc().drives().ReadPacksWith(machine::ArchivePacks()); }

bool EnterHostFolder(const char* path, int& error) {
  return machine::EnterHostFolder(path, &machine::ArchivePacks(), error);
}
