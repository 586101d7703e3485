// Art packs: a ZIP, LHA, RAR, 7z or tar file read in place as a folder that
// cannot be written (libarchive, where the build found it: ZAN_PACKS).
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

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/disk/dos_errors.h"
#include "machine/session/fd.h"

struct stat;

namespace machine {

inline constexpr std::uint64_t kPackMemberLimit = 256ull << 20;
inline constexpr std::uint64_t kPackRatioLimit = 1000;

struct PackMember {
  std::string path;  // safe, UTF-8, names separated by '/'
  bool directory = false;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;  // seconds since 1970
  std::uint32_t index = 0;  // its place in the pack, counting every header
};

struct PackListing {
  std::vector<PackMember> members;  // in the pack's order, each path once
  std::string damage;  // why the listing stopped short; empty when whole
};

// Whether this build reads packs at all.
bool PacksSupported();

// A regular file whose content libarchive takes for a pack. A file named as
// a picture or text (.ANS, .TXT, .NFO and the like) never is, whatever its
// first bytes.
bool IsPack(const std::string& host_path, const struct stat& st);

// Every member the pack yields; a damaged pack lists those before the damage.
DosError ListPack(const std::string& host_path, PackListing& listing);

// The member's bytes in a memory file, at its start; else why not, in words
// (`name` is how the member is called in them).
DosError ReadPackMember(const std::string& host_path, const PackMember& member, const std::string& name, Fd& file,
                        std::string& why);

}  // namespace machine
