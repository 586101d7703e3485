// Art packs: a ZIP, LHA, RAR, 7z or tar file read in place as a folder that
// cannot be written (libarchive, where the build found it: ZAN_PACKS). A
// library of its own (machine_pack): only the programs that read packs link
// libarchive.
//
// A pack is outside input. Its members' names are made safe before anything
// sees them: '/' and '\' separate names, empty names, "." and ".." are
// dropped and so is a drive ("C:") in front, control bytes become '_', so no
// name climbs out of the pack or reaches a terminal as a control. Names are
// kept as UTF-8: a name that is valid UTF-8 is taken as it is, any other as
// code page 437. A member is read on demand into an anonymous memory file
// (never unpacked to disk), and refused, with its reason in words, when it
// is over 256 MiB, unpacks to more than 1,000 times the bytes it takes in
// the pack, is encrypted, or is packed by a method the reader lacks.
#pragma once

#include <string>

#include "machine/disk/pack_reader.h"

namespace machine {

// The reader of this file's routines, for the drives (Drives::ReadPacksWith).
const PackReader& ArchivePacks();

// Whether this build reads packs at all.
bool PacksSupported();

// A regular file whose content libarchive takes for a pack. A file named as
// a picture or text (.ANS, .TXT, .NFO and the like) never is, whatever its
// first bytes.
bool IsPack(const std::string& host_path, const struct stat& st);

// Every member of the pack at `host_path` (`st` its stat) yields; a damaged
// pack lists those before the damage; 5 for a file that is no pack (as IsPack).
DosError ListPack(const std::string& host_path, const struct stat& st, PackListing& listing);

// The member's bytes in a memory file, at its start; else why not, in words
// that follow the member's name ("is encrypted: not read").
DosError ReadPackMember(const std::string& host_path, const PackMember& member, Fd& file, std::string& why);

}  // namespace machine
