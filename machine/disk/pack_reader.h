// What the name layer asks of a pack reader (machine/disk/art_pack.h): a
// program that reads packs hands one to its drives; without one a pack is a
// file like any other, and the program needs no archive library.
#pragma once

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

class PackReader {
 public:
  virtual ~PackReader() = default;
  // Every member of the pack at `host_path` (`st` its stat); 5 for a file
  // that is no pack.
  virtual DosError List(const std::string& host_path, const struct stat& st, PackListing& listing) const = 0;
  // The member's bytes in a memory file; else why not, in words that
  // follow its name.
  virtual DosError Read(const std::string& host_path, const PackMember& member, Fd& file, std::string& why) const = 0;
};

}  // namespace machine
