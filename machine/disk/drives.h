// Drives: DOS paths on the host's file system, and the DOS directory search.
//
// A DOS path is an optional drive letter and colon, then names separated by
// '\' or '/'. Drive C: is the host's "/" unless ZAN_DRIVE_C names another
// host directory; other drives exist where a program maps them (MapDrive). A path without a leading separator
// starts at the host's current directory. Runs of separators count as one,
// so "/opt/zan/" + "\ZANC.EXE" still names /opt/zan/ZANC.EXE.
//
// Each name is looked up without regard to case: by its DOS name (the 8.3
// name in capitals or the BASIS~N.EXT alias, fixed for the session: see
// folder_names.h) or by the host name itself. Wildcards and the bytes DOS
// forbids are refused before anything reaches the host.
//
// A pack (machine/disk/art_pack.h) is a folder that cannot be written where
// a path runs through it or a folder is asked for: its members are named as
// a folder's files are, and a member's identity is the pack's device with
// an inode made of the pack's inode and the member's index, size and time.
//
// Attributes as a DOS program expects them: directories 10h, dot files
// hidden (02h), files without the write permission that applies to this
// process read-only (01h), every file archived (20h). Other kinds of host
// file (fifos, devices, sockets) are left out of searches.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "machine/disk/pack_reader.h"
#include "machine/disk/dos_errors.h"
#include "machine/disk/name_table.h"
#include "machine/session/fd.h"

namespace machine {

inline constexpr std::uint8_t kDosReadOnly = 0x01;
inline constexpr std::uint8_t kDosHidden = 0x02;
inline constexpr std::uint8_t kDosSystem = 0x04;
inline constexpr std::uint8_t kDosVolume = 0x08;
inline constexpr std::uint8_t kDosDirectory = 0x10;
inline constexpr std::uint8_t kDosArchive = 0x20;

// The disk transfer area of a directory search as DOS lays it out: 21 bytes
// of search state, then the entry found.
inline constexpr std::size_t kDtaBytes = 43;
inline constexpr std::size_t kDtaAttributes = 0x15;
inline constexpr std::size_t kDtaTime = 0x16;   // DOS packed time, little-endian
inline constexpr std::size_t kDtaDate = 0x18;   // DOS packed date
inline constexpr std::size_t kDtaSize = 0x1A;   // 32 bits
inline constexpr std::size_t kDtaName = 0x1E;   // NUL-terminated, 13 bytes
using DiskTransferArea = std::span<std::uint8_t, kDtaBytes>;

// A DOS path taken apart; the names are views into the path given.
struct DosPath {
  char drive = 0;         // the drive letter given, in capitals; 0 for none
  bool absolute = false;  // from the drive's root, else from the current directory
  std::vector<std::string_view> names;  // "." and ".." kept as they are
  bool trailing_separator = false;

  // The path ends in a name (not in a separator, a drive or nothing).
  bool NamesEntry() const { return !names.empty() && !trailing_separator; }
};

enum class Wildcards { kRefused, kAllowedInLastName };

// Checks and splits a DOS path: 15 for a drive that is no letter, 3 for a
// name holding a forbidden byte or a wildcard where none may be. Whether the
// drive exists is for the drives to say.
DosError ParseDosPath(std::string_view path, Wildcards wildcards, DosPath& parsed);

// NUL, NUL.TXT, C:\ANY\NUL: the null device, as DOS's device names work in
// every directory and with every extension. A path that does not parse (a
// drive other than C:, a wildcard, a forbidden byte) names no device.
bool NamesNullDevice(std::string_view dos_path);

struct HostNames;

struct DirectoryEntry {
  std::string host_name;
  std::string dos_name;
  std::uint8_t attributes = 0;
  std::uint32_t size = 0;  // bytes, at most 4 GiB - 1
  std::uint16_t time = 0;  // DOS packed local time of the last change
  std::uint16_t date = 0;
  std::uint64_t device = 0;  // the file's identity when it was read
  std::uint64_t inode = 0;
};

class Drives {
 public:
  // C: stands for `c_root` (ZAN_DRIVE_C, else the host's root: settings.h).
  explicit Drives(std::string c_root);
  Drives(const Drives&) = delete;
  Drives& operator=(const Drives&) = delete;

  const std::string& c_root() const { return c_root_; }

  // Makes drive `letter` (D to Z) stand for an existing host directory, so
  // that a program reaches a directory of any depth by a short DOS path
  // ("Z:\ZANC.EXE"). Its DOS paths start at that directory, and ".." goes no
  // higher. False for another letter or a path that is no directory.
  bool MapDrive(char letter, const std::string& host_directory);

  // Shares the DOS names given with the other programs of the console
  // session, through the session's name log (CreateNameLog).
  void ShareNamesThrough(int log_fd) { names_.ShareThrough(log_fd); }
  // From now on a name that is a host file's own name, exactly, names that
  // file, before any DOS name the session gave (for names from a host
  // command line; the session's DOS lookups keep DOS's order).
  void PreferExactHostNames() { exact_host_names_first_ = true; }
  // While on, a new file that no name of its folder stands for takes its
  // last name as given rather than in capitals (a name typed at a shell:
  // "> c.txt" makes c.txt); names the DOS programs make keep capitals.
  void MakeNewNamesAsGiven(bool on) { new_names_as_given_ = on; }

  // A DOS path that names exactly the host file `host_path` (typed at a
  // shell, whatever its bytes: "a+b.ans", "nul.ans"), or with `to_make` the
  // file of that host name to be made in an existing folder: the file's DOS
  // name (a name new to its folder is given one now), after a drive of its
  // own for its folder unless that is the current one. 2 when there is no
  // such file, 3 when its folder is missing.
  DosError DosPathOfHostFile(std::string_view host_path, bool to_make, std::string& dos_path);

  // The host path of an existing file or directory: 2 when the last name
  // names nothing, 3 when a directory on the way is missing.
  DosError Resolve(std::string_view dos_path, std::string& host_path);
  // The same, relative to the current directory where the DOS path is.
  DosError HostPathOf(std::string_view dos_path, std::string& host_path);
  // Where a file of that name lives or would be created: the existing entry
  // that the last name matches in any case or by its DOS name (exists true),
  // the file a DOS name given earlier stands for, or the directory and the
  // last name in capitals (exists false).
  DosError ResolveForCreate(std::string_view dos_path, std::string& host_path, bool& exists);

  // Resolve for acting on a file the program listed (delete, view, edit):
  // a name this program's search showed resolves only while it still
  // stands for the very file shown (its device and inode), else 2.
  DosError ResolveShown(std::string_view dos_path, std::string& host_path);
  // The name's file as it is now becomes the one the name stands for (after
  // an editor that saves by renaming a new file over the old).
  void TakeShownIdentity(std::string_view dos_path);

  // The DOS path of a host path (a relative one from the current
  // directory), "C:\WORK\SUNSET~1": each name below C:'s root as the
  // session shows it, its 8.3 name in capitals or its alias. Names outside
  // C: are shown as the host names them, in capitals; "C:\" when the
  // current directory cannot be had.
  std::string DosPathOf(std::string_view host_path);

  // From now on packs are read with `reader` (it must outlive the drives),
  // and the pack ZANRT_PACK names stands for the current folder.
  void ReadPacksWith(const PackReader& reader);
  // The host path runs through a pack (it names the pack's member or folder).
  bool InPack(const std::string& host_path);
  // A member of a pack, read into memory; else a DOS error, and its reason
  // in words is the pack refusal.
  DosError OpenPackMember(const std::string& host_path, Fd& file);
  // Why the last member asked for could not be read; empty when it could.
  const std::string& pack_refusal() const { return pack_refusal_; }
  void ForgetPackRefusal() { pack_refusal_.clear(); }
  // Why the last damaged pack listed was listed only up to the damage.
  const std::string& pack_damage() const { return pack_damage_; }

  // The DOS attributes of a host file.
  static DosError AttributesOf(const std::string& host_path, std::uint8_t& attributes);
  // Both host paths name one existing file (the same device and inode).
  static bool SameFile(const std::string& host_a, const std::string& host_b);
  // Gives `to` the execute bits `from` has (DOS keeps none, but the loader
  // runs only executable host files); false when the host refuses.
  static bool AddExecuteBitsOf(const std::string& from, const std::string& to);

  // A host directory's entries with their DOS names and facts, in the order
  // of their host names' bytes (the order every search gives).
  DosError List(const std::string& host_directory, std::vector<DirectoryEntry>& entries);

  // INT 21h 4Eh and 4Fh. The pattern's last name may hold wildcards and is
  // matched against DOS names by DOS's rules; the mask admits hidden, system
  // and directory entries (normal, read-only and archived files always
  // match). 18 when nothing (more) matches. The state lives in the DTA's
  // first 21 bytes, so a DTA copied aside continues where it was.
  DosError FindFirst(std::string_view pattern, std::uint8_t attributes, DiskTransferArea dta);
  DosError FindNext(DiskTransferArea dta);

 private:
  // What a name looked up stands for: the host name, whether that file is
  // there, and whether the session's names say so (else the host's alone).
  struct Named {
    std::string host_name;
    bool exists = false;
    bool paired = false;
  };
  DosError Walk(const DosPath& path, std::size_t names_to_walk, std::string& host_directory);
  DosError LookUp(const std::string& directory, std::string_view dos_name, bool on_the_way, Named& named);
  // The DOS name of a host name in a folder; in capitals where the folder
  // cannot be read.
  std::string DosNameOf(const std::string& directory, std::string_view host_name);
  // Reads the folder: fixes its names the first time, names what is new.
  DosError Scan(const std::string& directory, const struct stat& folder_stat, FolderNames& folder, HostNames& names,
                bool& added);
  // The folder's names and what it holds now, read afresh.
  DosError ReadFolder(const std::string& directory, FolderNames*& folder, HostNames& names);
  // The folder's names and the entry of a resolved host path; false when it has none.
  bool EntryAt(const std::string& host_path, FolderNames*& folder, FolderNames::Index& i);
  bool EntryOf(const std::string& host_directory, std::string_view host_name, std::string_view dos_name,
               DirectoryEntry& entry);

  // A pack read, with its members by path.
  struct Pack {
    std::string path;
    struct stat file {};  // the pack file when it was listed; st_ino 0: no pack
    PackListing listing;
    std::unordered_map<std::string, std::size_t> by_path;  // member path to its place in the listing
  };
  // stat(2), and through packs: a member's or a pack folder's facts made up
  // from the pack's and the member's own.
  bool Stat(const std::string& host_path, struct stat& st);
  // Stat, where a pack counts as a folder.
  bool StatFolder(const std::string& host_path, struct stat& st);
  // The pack a host path runs through, and the path inside it ("" for the
  // pack itself); null when it runs through none.
  Pack* PackOf(const std::string& host_path, std::string& inner);
  // The pack file at `host_path` that `st` describes, listed; null for a file that is none.
  Pack* PackFile(const std::string& host_path, const struct stat& st);
  // The pack a folder's host path is or runs through.
  Pack* FolderPack(const std::string& directory, std::string& inner);
  // lstat(2), and through packs.
  bool Exists(const std::string& host_path);
  // A pack folder's names (of the folder at `inner` in the pack).
  void PackNames(const Pack& pack, const std::string& inner, HostNames& names);
  static constexpr std::size_t kPacks = 4;
  std::array<Pack, kPacks> packs_;
  std::size_t next_pack_ = 0;
  std::string pack_refusal_;
  std::string pack_damage_;
  // The pack in the current folder that stands for it (ZANRT_PACK): a
  // relative path starts there, and a name it lacks, or one made new, is
  // the file of that name beside it.
  std::string current_pack_;
  const PackReader* pack_reader_ = nullptr;  // none: a pack is a file
  // The path starts in the current pack and names a file right there.
  bool BesideCurrentPack(const DosPath& path) const;

  // Searches in progress, a few at a time as DOS keeps them: the matching
  // names, each looked at when the search reaches it.
  struct Search {
    std::uint32_t generation = 0;  // 0: free
    std::string directory;
    FolderNames* folder = nullptr;
    std::uint8_t attributes = 0;
    std::vector<FolderNames::Index> matches;
  };
  static constexpr std::size_t kSearches = 8;

  std::string c_root_;
  bool exact_host_names_first_ = false;
  bool new_names_as_given_ = false;
  std::array<std::string, 26> drive_roots_;  // D: to Z: where mapped
  NameTable names_;
  std::array<Search, kSearches> searches_;
  std::uint32_t next_generation_ = 1;
  std::size_t next_search_ = 0;
};

}  // namespace machine
