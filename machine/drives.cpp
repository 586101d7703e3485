/*
 * Maps DOS paths on drive C: to host paths, and runs DOS directory searches. ParseDosPath splits a
 * path into names, Walk follows them one directory at a time, and LookUp finds the host entry
 * behind each name; Resolve, ResolveForCreate and FindFirst are built on these. LookUp and List
 * both give ShortNamesOf the sorted names of the whole directory, so a name that a search reports
 * can be resolved again. FindFirst stores its matches in a slot of searches_ and writes a ticket
 * for that slot into the reserved bytes of the caller's DTA. FindNext needs that ticket to go on.
 */
#include "machine/drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "machine/short_names.h"

namespace machine {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsWildcard(std::uint8_t b) { return b == '*' || b == '?'; }

// Adds a slash just where one is needed: "/" and "A" give "/A", "/x" and "A" give "/x/A".
std::string HostJoin(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

// Drops the last name of an absolute host path; false at the root.
bool HostParent(std::string& path) {
  if (path == "/") return false;
  std::size_t slash = path.rfind('/');
  // Keeps the leading slash when the parent is the root: "/a/b" becomes "/a", but "/a" becomes
  // "/". The path must be absolute, or rfind would find no slash.
  path.erase(slash == 0 ? 1 : slash);
  return true;
}

// Returns an empty string on failure, which Walk turns into kPathNotFound. ERANGE means that the
// buffer was too small, so it is doubled and tried again.
std::string CurrentDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// DOS ignores trailing dots: "FOO." names FOO.
std::string_view WithoutTrailingDots(std::string_view name) {
  std::size_t end = name.find_last_not_of('.');
  // A name of nothing but dots is returned whole, so "." and ".." do not shrink to an empty name.
  return end == std::string_view::npos ? name : name.substr(0, end + 1);
}

// Does not follow links, so a link whose target is gone still counts as an entry, just as
// ReadNames lists it.
bool EntryExists(const std::string& path) {
  struct stat st {};
  return fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A missing or unreadable directory on the way is a path DOS cannot find.
DosError DirectoryError(int errno_value) {
  DosError e = DosErrorFromErrno(errno_value);
  return e == DosError::kFileNotFound ? DosError::kPathNotFound : e;
}

// Closes the directory on every way out of ReadNames. get() is null when opendir failed, and errno
// must then be read before another call changes it.
class DirectoryStream {
 public:
  explicit DirectoryStream(const std::string& path) : dir_(opendir(path.c_str())) {}
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  ~DirectoryStream() {
    if (dir_ != nullptr) closedir(dir_);
  }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

// The host names of a directory, "." and ".." left out, in byte order.
DosError ReadNames(const std::string& directory, std::vector<std::string>& names) {
  DirectoryStream dir(directory);
  if (dir.get() == nullptr) return DirectoryError(errno);
  names.clear();
  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells them apart, so it
    // must be zero before the call.
    errno = 0;
    dirent* entry = readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return DirectoryError(errno);
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  // readdir promises no order. Sorting makes listings, and the searches built on them, come out in
  // a steady order.
  std::sort(names.begin(), names.end());
  return DosError::kNone;
}

// Finds the host name that a DOS name stands for in a host directory.
DosError LookUp(const std::string& directory, std::string_view dos_name, std::string& host_name, bool& found) {
  found = false;
  std::string_view key = WithoutTrailingDots(dos_name);
  std::string upper = UpperAscii(key);
  // Fast ways first. A name in capitals claims its own DOS name (it sorts
  // before every other spelling of it); a long name is no DOS name, so only
  // the host name itself can match it exactly.
  if (IsValidShortName(key)) {
    if (EntryExists(HostJoin(directory, upper))) {
      host_name = upper;
      found = true;
      return DosError::kNone;
    }
  } else if (EntryExists(HostJoin(directory, key))) {
    host_name = std::string(key);
    found = true;
    return DosError::kNone;
  }
  std::vector<std::string> names;
  if (DosError e = ReadNames(directory, names); e != DosError::kNone) return e;
  // An alias depends on the other names in the directory, so the full list goes in even though one
  // name is wanted.
  std::vector<std::string> dos_names = ShortNamesOf(names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (dos_names[i] == upper) {
      host_name = names[i];
      found = true;
      return DosError::kNone;
    }
  }
  // DOS names had the first choice; now a long host name may match in any case. "toolongname"
  // finds TooLongName here, whose DOS name is TOOLON~1. If several match, the first in byte order
  // wins.
  for (const std::string& name : names) {
    if (EqualIgnoringCase(name, key)) {
      host_name = name;
      found = true;
      return DosError::kNone;
    }
  }
  // A missing name is no error here: found stays false, and the caller decides whether that means
  // a missing path, a missing file or a free name.
  return DosError::kNone;
}

bool InGroup(gid_t gid) {
  if (getegid() == gid) return true;
  gid_t groups[256];
  int n = getgroups(256, groups);
  // getgroups returns -1 on failure; max turns that into an empty range, so the answer is then
  // false.
  return std::find(groups, groups + std::max(n, 0), gid) != groups + std::max(n, 0);
}

// The write permission that applies to this process. Root is judged by the
// owner's bit, so that a file made read-only shows so even to root.
bool WritableByUs(const struct stat& st) {
  uid_t uid = geteuid();
  // The first class that fits decides alone, as in the host's own check: with mode 0466 the owner
  // may not write, though group and others may.
  if (uid == 0 || uid == st.st_uid) return (st.st_mode & S_IWUSR) != 0;
  if (InGroup(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

// host_name must be the last name alone, since its leading dot sets the hidden bit. Directories do
// not get the read-only bit, whatever their mode.
std::uint8_t AttributesFromStat(std::string_view host_name, const struct stat& st) {
  std::uint8_t attributes = S_ISDIR(st.st_mode) ? kDosDirectory : kDosArchive;
  if (!S_ISDIR(st.st_mode) && !WritableByUs(st)) attributes |= kDosReadOnly;
  if (!host_name.empty() && host_name[0] == '.') attributes |= kDosHidden;
  return attributes;
}

void DosTimeFromHost(time_t t, std::uint16_t& time, std::uint16_t& date) {
  tm local{};
  localtime_r(&t, &local);
  // tm_year counts from 1900. A failed localtime_r leaves the zeroed year, which also ends up here
  // as the first day of 1980.
  if (local.tm_year < 80) {  // DOS dates begin in 1980
    time = 0;
    date = (1 << 5) | 1;
    return;
  }
  // The year has seven bits, so later years stay at 1980 + 127 = 2107.
  int year = std::min(local.tm_year - 80, 127);
  // Seconds are stored halved to fit five bits: 13:45:30 gives 13 * 2048 + 45 * 32 + 15 = 28079.
  time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  date = static_cast<std::uint16_t>(year << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Lowest byte first, to match Put32. The top byte is made unsigned before its shift, so that it
// cannot run into the sign bit of an int.
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

// The DTA's reserved bytes: what DOS keeps there to go on with a search.
constexpr std::size_t kStateMark = 0;        // drive number (3 for C:) of a live search
constexpr std::size_t kStateSlot = 1;        // which search
constexpr std::size_t kStateGeneration = 2;  // 32 bits: that search's generation
constexpr std::size_t kStateNext = 6;        // 32 bits: index of the next match
constexpr std::uint8_t kDriveC = 3;

// Leaves the reserved bytes alone, because they hold the place in the search.
void WriteFound(const DirectoryEntry& entry, DiskTransferArea dta) {
  dta[kDtaAttributes] = entry.attributes;
  Put16(&dta[kDtaTime], entry.time);
  Put16(&dta[kDtaDate], entry.date);
  Put32(&dta[kDtaSize], entry.size);
  // Zeroing the whole field first ends the name and removes what is left of a longer earlier one.
  // The limit of 12 below is 8 + 1 + 3.
  std::fill(dta.begin() + kDtaName, dta.end(), std::uint8_t{0});
  std::copy_n(entry.dos_name.begin(), std::min<std::size_t>(entry.dos_name.size(), 12), dta.begin() + kDtaName);
}

void ClearFound(DiskTransferArea dta) {
  std::fill(dta.begin() + kDtaAttributes, dta.end(), std::uint8_t{0});
}

}  // namespace

DosError ParseDosPath(std::string_view path, Wildcards wildcards, DosPath& parsed) {
  parsed = DosPath();
  std::size_t i = 0;
  if (path.size() >= 2 && path[1] == ':') {
    if (UpperAscii(static_cast<std::uint8_t>(path[0])) != 'C') return DosError::kInvalidDrive;
    i = 2;
  }
  parsed.absolute = i < path.size() && IsSeparator(path[i]);
  // i is past any drive prefix here, so "C:" has no trailing separator, while "C:\" is both
  // absolute and ends in one.
  parsed.trailing_separator = !path.empty() && path.size() > i && IsSeparator(path.back());
  while (i < path.size()) {
    while (i < path.size() && IsSeparator(path[i])) ++i;
    std::size_t start = i;
    while (i < path.size() && !IsSeparator(path[i])) ++i;
    // Runs of separators yield no empty names: "A\\B" gives A and B.
    if (i > start) parsed.names.push_back(path.substr(start, i - start));
  }
  for (std::size_t n = 0; n < parsed.names.size(); ++n) {
    bool may_hold_wildcards = wildcards == Wildcards::kAllowedInLastName && n + 1 == parsed.names.size() &&
                              !parsed.trailing_separator;
    for (char c : parsed.names[n]) {
      auto b = static_cast<std::uint8_t>(c);
      // A wildcard escapes the test below only in the last name, and only if the caller allows it
      // and no separator follows.
      if (IsWildcard(b) && may_hold_wildcards) continue;
      if (IsForbiddenNameByte(b)) return DosError::kPathNotFound;
    }
  }
  return DosError::kNone;
}

Drives::Drives() : Drives([] {
  const char* c = std::getenv(kDriveCVariable);
  // An empty variable counts as unset, and C: is then the host's root.
  return std::string(c != nullptr && *c != '\0' ? c : "/");
}()) {}

Drives::Drives(std::string c_root) : c_root_(std::move(c_root)) {
  // A relative root is fixed against the current directory now, so a later change of directory
  // does not move C:.
  if (c_root_.empty() || c_root_[0] != '/') c_root_ = HostJoin(CurrentDirectory(), c_root_);
  while (c_root_.size() > 1 && c_root_.back() == '/') c_root_.pop_back();
}

// Follows the first names_to_walk names, which must not exceed path.names.size(). On an error
// host_directory may hold a partly walked path.
DosError Drives::Walk(const DosPath& path, std::size_t names_to_walk, std::string& host_directory) const {
  host_directory = path.absolute ? c_root_ : CurrentDirectory();
  if (host_directory.empty()) return DosError::kPathNotFound;
  int depth = 0;  // below C:'s root, for absolute paths
  for (std::size_t i = 0; i < names_to_walk; ++i) {
    std::string_view name = path.names[i];
    if (name == ".") continue;
    if (name == "..") {
      // An absolute path cannot climb above the root of C:: in "\A\..\.." depth goes 1, 0 and then
      // the second ".." fails. A relative path may climb as far as the host's root, so its depth
      // can fall below zero, which is not tested.
      if ((path.absolute && depth == 0) || !HostParent(host_directory)) return DosError::kPathNotFound;
      --depth;
      continue;
    }
    std::string host_name;
    bool found = false;
    if (DosError e = LookUp(host_directory, name, host_name, found); e != DosError::kNone) return e;
    if (!found) return DosError::kPathNotFound;
    host_directory = HostJoin(host_directory, host_name);
    struct stat st {};
    // stat follows links, so a link to a directory can be walked. A plain file in the middle of a
    // path makes the path not found.
    if (stat(host_directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DosError::kPathNotFound;
    ++depth;
  }
  return DosError::kNone;
}

DosError Drives::Resolve(std::string_view dos_path, std::string& host_path) const {
  DosPath path;
  if (DosError e = ParseDosPath(dos_path, Wildcards::kRefused, path); e != DosError::kNone) return e;
  bool ends_in_directory = !path.NamesEntry() || path.names.back() == "." || path.names.back() == "..";
  if (ends_in_directory) {
    if (DosError e = Walk(path, path.names.size(), host_path); e != DosError::kNone) return e;
    // Walk tests the directories it enters by name but not the one it starts from, so a missing
    // root of C: shows up here.
    struct stat st {};
    if (stat(host_path.c_str(), &st) != 0) return DirectoryError(errno);
    return DosError::kNone;
  }
  std::string directory;
  if (DosError e = Walk(path, path.names.size() - 1, directory); e != DosError::kNone) return e;
  std::string host_name;
  bool found = false;
  if (DosError e = LookUp(directory, path.names.back(), host_name, found); e != DosError::kNone) return e;
  // A missing last name is kFileNotFound, whereas Walk reports one missing on the way as
  // kPathNotFound.
  if (!found) return DosError::kFileNotFound;
  host_path = HostJoin(directory, host_name);
  return DosError::kNone;
}

DosError Drives::ResolveForCreate(std::string_view dos_path, std::string& host_path, bool& exists) const {
  exists = false;
  DosPath path;
  if (DosError e = ParseDosPath(dos_path, Wildcards::kRefused, path); e != DosError::kNone) return e;
  if (!path.NamesEntry() || path.names.back() == "." || path.names.back() == "..") return DosError::kPathNotFound;
  std::string directory;
  if (DosError e = Walk(path, path.names.size() - 1, directory); e != DosError::kNone) return e;
  std::string host_name;
  if (DosError e = LookUp(directory, path.names.back(), host_name, exists); e != DosError::kNone) return e;
  // An existing entry keeps its host spelling; a new one gets capitals without trailing dots, so
  // "new.txt." becomes NEW.TXT. A long new name is not cut to 8.3.
  host_path = HostJoin(directory, exists ? host_name : UpperAscii(WithoutTrailingDots(path.names.back())));
  return DosError::kNone;
}

DosError Drives::AttributesOf(const std::string& host_path, std::uint8_t& attributes) {
  struct stat st {};
  if (stat(host_path.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  std::size_t slash = host_path.rfind('/');
  attributes = AttributesFromStat(slash == std::string::npos ? host_path : host_path.substr(slash + 1), st);
  return DosError::kNone;
}

DosError Drives::List(const std::string& host_directory, std::vector<DirectoryEntry>& entries) const {
  std::vector<std::string> names;
  if (DosError e = ReadNames(host_directory, names); e != DosError::kNone) return e;
  // Aliases are worked out before any entry is skipped below; leaving names out first could shift
  // the numbers and disagree with LookUp.
  std::vector<std::string> dos_names = ShortNamesOf(names);
  entries.clear();
  for (std::size_t i = 0; i < names.size(); ++i) {
    struct stat st {};
    // A link without a target, or an entry deleted since the names were read, is left out instead
    // of failing the whole list.
    if (stat(HostJoin(host_directory, names[i]).c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    DirectoryEntry entry;
    entry.host_name = names[i];
    entry.dos_name = dos_names[i];
    entry.attributes = AttributesFromStat(names[i], st);
    // The DTA has 32 bits for the size, so files of 4 GiB and more show as 0xFFFFFFFF.
    entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
    DosTimeFromHost(st.st_mtime, entry.time, entry.date);
    entries.push_back(std::move(entry));
  }
  return DosError::kNone;
}

DosError Drives::FindFirst(std::string_view pattern, std::uint8_t attributes, DiskTransferArea dta) {
  // Whatever happens, this DTA no longer continues an earlier search.
  std::size_t slot = dta[kStateSlot];
  bool reuse = dta[kStateMark] == kDriveC && slot < kSearches &&
               searches_[slot].generation == Get32(&dta[kStateGeneration]) && searches_[slot].generation != 0;
  // A DTA with a live search gets its own slot back. Others take slots in turn, and whichever
  // search held that slot ends: its DTA no longer matches the generation.
  if (!reuse) {
    slot = next_search_;
    next_search_ = (next_search_ + 1) % kSearches;
  }
  Search& search = searches_[slot];
  // Generation 0 marks a dead search, so every early return below leaves nothing for FindNext. The
  // DTA's old state had to be read before it is zeroed here.
  search.generation = 0;
  search.matches.clear();
  std::fill(dta.begin(), dta.begin() + kDtaAttributes, std::uint8_t{0});
  ClearFound(dta);

  DosPath path;
  if (DosError e = ParseDosPath(pattern, Wildcards::kAllowedInLastName, path); e != DosError::kNone) return e;
  std::size_t directories = path.NamesEntry() ? path.names.size() - 1 : path.names.size();
  std::string directory;
  if (DosError e = Walk(path, directories, directory); e != DosError::kNone) return e;
  if (!path.NamesEntry()) return DosError::kNoMoreFiles;
  // A mask of the volume bit alone asks for the volume label; there is none.
  if (attributes == kDosVolume) return DosError::kNoMoreFiles;

  std::vector<DirectoryEntry> entries;
  if (DosError e = List(directory, entries); e != DosError::kNone) return e;
  FcbName wanted = ToFcbName(path.names.back());
  const std::uint8_t special = kDosHidden | kDosSystem | kDosDirectory;
  for (DirectoryEntry& entry : entries) {
    // Hidden, system and directory entries appear only if the mask asks for them: a hidden
    // directory needs both bits. Read-only and archive bits do not keep an entry out.
    if ((entry.attributes & special & ~attributes) != 0) continue;
    if (!FcbMatches(wanted, ToFcbName(entry.dos_name))) continue;
    // The matches are a snapshot, so files created or deleted during the search do not disturb it.
    search.matches.push_back(std::move(entry));
  }
  if (search.matches.empty()) return DosError::kNoMoreFiles;
  search.generation = next_generation_++;
  // After 32 bits the counter wraps, and 0 must be skipped because it means no search.
  if (next_generation_ == 0) next_generation_ = 1;
  dta[kStateMark] = kDriveC;
  dta[kStateSlot] = static_cast<std::uint8_t>(slot);
  Put32(&dta[kStateGeneration], search.generation);
  Put32(&dta[kStateNext], 0);
  // The index was just set to 0, so this delivers the first match and moves the DTA on to 1.
  return FindNext(dta);
}

DosError Drives::FindNext(DiskTransferArea dta) {
  std::size_t slot = dta[kStateSlot];
  std::uint32_t generation = Get32(&dta[kStateGeneration]);
  // The DTA lies in the caller's hands and may hold anything, so slot is checked against kSearches
  // before it indexes searches_.
  if (dta[kStateMark] != kDriveC || slot >= kSearches || generation == 0 ||
      searches_[slot].generation != generation) {
    return DosError::kNoMoreFiles;
  }
  Search& search = searches_[slot];
  std::uint32_t next = Get32(&dta[kStateNext]);
  if (next >= search.matches.size()) {
    // The end frees the matches and kills the slot, so further calls with this DTA keep giving
    // kNoMoreFiles.
    search.generation = 0;
    search.matches.clear();
    return DosError::kNoMoreFiles;
  }
  WriteFound(search.matches[next], dta);
  // The position is kept in the DTA and not in the search, so a copied DTA goes on from its own
  // place while the search lives.
  Put32(&dta[kStateNext], next + 1);
  return DosError::kNone;
}

}  // namespace machine
