/*
 * Turns paths written by DOS programs into host paths and back, and answers directory searches
 * with DOS-style entries. ParseDosPath splits a path, Walk follows its directories and LookUp
 * settles a name, through a table of DOS and host names kept for the folder's device and inode.
 * Scan fills that table, and listing, searching, creating and naming host files in DOS terms share
 * it, so they agree on a file's name. Once ReadPacksWith has set a reader, a pack file also serves
 * as a read-only folder, with Stat and StatFolder making up its facts. FindFirst keeps a search's
 * matches in a slot here and leaves only slot, generation and position in the DTA, where FindNext
 * picks them up.
 */
#include "machine/disk/drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "machine/disk/short_names.h"
#include "machine/session/session_variables.h"
#include "machine/session/settings.h"

namespace machine {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsWildcard(std::uint8_t b) { return b == '*' || b == '?'; }

// Adds a slash only where the directory does not end in one, so "/" and "FOO" give "/FOO". An
// empty directory is treated as the root.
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
  // The root keeps its slash: "/usr" has its slash at 0 and becomes "/", while "/usr/lib" is cut
  // at 4 and becomes "/usr".
  path.erase(slash == 0 ? 1 : slash);
  return true;
}

// Doubles the buffer from 256 bytes for as long as getcwd reports ERANGE. Any other failure gives
// an empty string, which Walk and DosPathOf test for.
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
  // A name of dots alone, such as "..", has no other character to end at and comes back whole.
  return end == std::string_view::npos ? name : name.substr(0, end + 1);
}

// A member's facts: the pack's owner, its own size and time, read-only.
void MemberStat(const struct stat& pack, const PackMember& member, struct stat& st) {
  // The device stays the pack's, so a member is told apart from other files by that device
  // together with the inode made up below.
  st = pack;
  // The pack's inode with the member's index, size and time, apart from
  // the device's own inodes by the top bit.
  std::uint64_t id = static_cast<std::uint64_t>(pack.st_ino) * 0x9E3779B97F4A7C15ull;
  // With size and time mixed in as well as the index, a member that changes inside the pack gets
  // another inode, and an identity recorded for the old one no longer fits it, bar a chance
  // collision.
  for (std::uint64_t part : {std::uint64_t{member.index}, member.size, static_cast<std::uint64_t>(member.mtime)}) {
    id = (id ^ part) * 0x100000001B3ull;
    id ^= id >> 29;
  }
  st.st_ino = static_cast<ino_t>(id | 1ull << 63);
  // No write bit is set for anybody, so AttributesFromStat marks member files read-only even when
  // the process is root.
  st.st_mode = member.directory ? S_IFDIR | 0555 : S_IFREG | 0444;
  st.st_nlink = 1;
  st.st_size = static_cast<off_t>(member.size);
  st.st_mtim = timespec{static_cast<time_t>(member.mtime), 0};
}

std::string_view ParentOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // A member at the pack's top has an empty parent, which is also the inner path that FolderPack
  // gives for the pack itself; PackNames relies on the two being equal.
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// A missing or unreadable directory on the way is a path DOS cannot find.
DosError DirectoryError(int errno_value) {
  DosError e = DosErrorFromErrno(errno_value);
  return e == DosError::kFileNotFound ? DosError::kPathNotFound : e;
}

// Owns the open directory, so that each early return of ReadNames closes it. When opendir fails,
// get() is null and errno still tells why.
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

}  // namespace

// A directory's host names, "." and ".." left out, in byte order, held in
// one block: a folder of many names costs their bytes and little more.
struct HostNames {
  std::string text;                    // each name followed by a NUL
  // Sorting moves these offsets only; the text stays where it is.
  std::vector<std::uint32_t> sorted;   // where each name starts, in byte order
  // Filled by Scan; ReadNames and PackNames leave it empty.
  std::vector<FolderNames::Index> index;  // each name's entry in the folder, in the same order

  std::size_t size() const { return sorted.size(); }
  // The view ends at the name's NUL and points into text, so it is good only until text changes.
  std::string_view Name(std::size_t k) const { return text.c_str() + sorted[k]; }
};

namespace {

std::int64_t Nanos(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// The wall clock, as the value is set beside file times, which follow the same clock.
std::int64_t RealTimeNanos() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return Nanos(t);
}

// The folder has gained no name since this program read it whole, so a
// name it lacks needs no second read.
bool UnchangedSinceRead(const FolderNames& folder, const struct stat& folder_stat) {
  return folder.UnchangedSinceRead(Nanos(folder_stat.st_mtim), Nanos(folder_stat.st_ctim));
}

// strcmp compares bytes as unsigned values, so names beginning with a UTF-8 sequence come after
// ASCII ones. With this order, what Scan hands to the folder's table does not hang on the order in
// which readdir happens to give names.
void SortNames(HostNames& names) {
  const char* text = names.text.c_str();
  std::sort(names.sorted.begin(), names.sorted.end(),
            [text](std::uint32_t a, std::uint32_t b) { return std::strcmp(text + a, text + b) < 0; });
}

DosError ReadNames(const std::string& directory, HostNames& names) {
  DirectoryStream dir(directory);
  if (dir.get() == nullptr) return DirectoryError(errno);
  for (;;) {
    // readdir returns null both at the end and on failure and touches errno only on failure, so
    // errno has to be cleared before each call to tell them apart.
    errno = 0;
    dirent* entry = readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return DirectoryError(errno);
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.sorted.push_back(static_cast<std::uint32_t>(names.text.size()));
    names.text.append(name);
    names.text.push_back('\0');
  }
  SortNames(names);
  return DosError::kNone;
}

// A name a program gave for a new file, as the host name to create: in
// capitals, code page 437 as UTF-8.
std::string NewHostName(std::string_view dos_name) {
  return IsHostUtf8(dos_name) ? UpperAscii(dos_name) : HostOfCp437(UpperCp437(dos_name));
}

// Where no DOS name of the folder has been shown yet, a name given exactly as
// its host file is named is that file, and the folder need not be read:
// a long name is no DOS name, and a name in ASCII capitals claims its own.
// Directories on the way of a path are taken as the host names them.
bool IsPlainHostName(std::string_view name, bool on_the_way) {
  // A name that passes as a short name but holds a small letter or a byte from 0x80 up gives
  // false. LookUp then reads the folder to settle which host file has that DOS name.
  if (on_the_way || !IsValidShortName(name)) return true;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return static_cast<std::uint8_t>(c) < 0x80 && UpperAscii(static_cast<std::uint8_t>(c)) == static_cast<std::uint8_t>(c); });
}

bool InGroup(gid_t gid) {
  // The effective group is tested by itself because getgroups need not include it.
  if (getegid() == gid) return true;
  gid_t groups[256];
  int n = getgroups(256, groups);
  // A failed getgroups returns -1, which max turns into an empty range, so the answer is then
  // false.
  return std::find(groups, groups + std::max(n, 0), gid) != groups + std::max(n, 0);
}

// The write permission that applies to this process. Root is judged by the
// owner's bit, so that a file made read-only shows so even to root.
bool WritableByUs(const struct stat& st) {
  uid_t uid = geteuid();
  // Just one class of bits decides, as in the host's own check: the owner of a file with mode 0464
  // may not write it, although the group may.
  if (uid == 0 || uid == st.st_uid) return (st.st_mode & S_IWUSR) != 0;
  if (InGroup(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

// The host name must be the last name alone, since its first character decides whether the entry
// is hidden. A file ".hidden.ans" with mode 0444 gets archive, read-only and hidden; a directory
// is never marked read-only, even where it cannot be written.
std::uint8_t AttributesFromStat(std::string_view host_name, const struct stat& st) {
  std::uint8_t attributes = S_ISDIR(st.st_mode) ? kDosDirectory : kDosArchive;
  if (!S_ISDIR(st.st_mode) && !WritableByUs(st)) attributes |= kDosReadOnly;
  if (!host_name.empty() && host_name[0] == '.') attributes |= kDosHidden;
  return attributes;
}

void DosTimeFromHost(time_t t, std::uint16_t& time, std::uint16_t& date) {
  tm local{};
  localtime_r(&t, &local);
  if (local.tm_year < 80) {  // DOS dates begin in 1980
    time = 0;
    // Month 1 in bits 5 to 8 and day 1 in the low five bits, with year 0: 1 January 1980, at
    // midnight.
    date = (1 << 5) | 1;
    return;
  }
  // The year has seven bits, so dates after 2107 stay at 127 instead of spilling out of the field.
  int year = std::min(local.tm_year - 80, 127);
  // Seconds are kept in steps of two to fit five bits: 13:45:30 is 13 << 11 | 45 << 5 | 15, or
  // 0x6DAF, and 13:45:31 gives the same.
  time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  // tm_mon counts from 0 and DOS months from 1: 15 March 2024 is 44 << 9 | 3 << 5 | 15, or 0x586F.
  date = static_cast<std::uint16_t>(year << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

// The low byte goes first whatever the host's byte order, as DOS programs read the DTA.
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get32(const std::uint8_t* p) {
  // The top byte is widened before its shift, since a value of 0x80 or more shifted by 24 would
  // not fit a signed int.
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

// The DTA's reserved bytes: what DOS keeps there to go on with a search.
constexpr std::size_t kStateMark = 0;        // drive number (3 for C:) of a live search
constexpr std::size_t kStateSlot = 1;        // which search
constexpr std::size_t kStateGeneration = 2;  // 32 bits: that search's generation
// The state ends with byte 9. It has to stay below kDtaAttributes, where WriteFound and ClearFound
// begin to write.
constexpr std::size_t kStateNext = 6;        // 32 bits: index of the next match
// Drives count from A as 1. FindFirst writes this mark for a mapped drive too, so FindNext reads
// it as the sign of a live search and not as the drive searched.
constexpr std::uint8_t kDriveC = 3;

void WriteFound(const DirectoryEntry& entry, DiskTransferArea dta) {
  dta[kDtaAttributes] = entry.attributes;
  Put16(&dta[kDtaTime], entry.time);
  Put16(&dta[kDtaDate], entry.date);
  Put32(&dta[kDtaSize], entry.size);
  // The rest is zeroed first, so a short name found after a longer one keeps no tail of it. The
  // copy takes at most 12 characters: eight, a dot and three.
  std::fill(dta.begin() + kDtaName, dta.end(), std::uint8_t{0});
  std::copy_n(entry.dos_name.begin(), std::min<std::size_t>(entry.dos_name.size(), 12), dta.begin() + kDtaName);
}

// The search state before the attributes is left alone; FindFirst clears that part itself.
void ClearFound(DiskTransferArea dta) {
  std::fill(dta.begin() + kDtaAttributes, dta.end(), std::uint8_t{0});
}

}  // namespace

// For "c:\art\*.ans" with wildcards allowed this gives drive 'C', absolute, and the names "art"
// and "*.ans". Nothing is looked up on the disk. When an error comes back, parsed may be partly
// filled.
DosError ParseDosPath(std::string_view path, Wildcards wildcards, DosPath& parsed) {
  parsed = DosPath();
  std::size_t i = 0;
  if (path.size() >= 2 && path[1] == ':') {
    const std::uint8_t letter = UpperAscii(static_cast<std::uint8_t>(path[0]));
    if (letter < 'A' || letter > 'Z') return DosError::kInvalidDrive;
    parsed.drive = static_cast<char>(letter);
    i = 2;
  }
  // Tested after the drive is taken off, so "C:FOO" has a drive and is still relative.
  parsed.absolute = i < path.size() && IsSeparator(path[i]);
  parsed.trailing_separator = !path.empty() && path.size() > i && IsSeparator(path.back());
  while (i < path.size()) {
    while (i < path.size() && IsSeparator(path[i])) ++i;
    std::size_t start = i;
    while (i < path.size() && !IsSeparator(path[i])) ++i;
    // Runs of separators count as one, so no empty name is ever stored: "A\\\B" gives "A" and "B".
    if (i > start) parsed.names.push_back(path.substr(start, i - start));
  }
  for (std::size_t n = 0; n < parsed.names.size(); ++n) {
    // A trailing separator makes the last name a directory, so "*.ANS\" is refused even where
    // wildcards are allowed.
    bool may_hold_wildcards = wildcards == Wildcards::kAllowedInLastName && n + 1 == parsed.names.size() &&
                              !parsed.trailing_separator;
    for (char c : parsed.names[n]) {
      auto b = static_cast<std::uint8_t>(c);
      if (IsWildcard(b) && may_hold_wildcards) continue;
      if (IsForbiddenNameByte(b)) return DosError::kPathNotFound;
    }
  }
  return DosError::kNone;
}

// Goes by the last name up to its first dot, so "nul", "NUL.TXT" and "C:\ART\nul.x" all count. The
// directory is not looked up and may be missing. Drives other than C and paths that do not parse
// give false.
bool NamesNullDevice(std::string_view dos_path) {
  DosPath path;
  if (ParseDosPath(dos_path, Wildcards::kRefused, path) != DosError::kNone || !path.NamesEntry()) return false;
  if (path.drive != 0 && path.drive != 'C') return false;
  std::string_view name = path.names.back();
  return EqualIgnoringCase(name.substr(0, name.find('.')), "NUL");
}

Drives::Drives(std::string c_root) : c_root_(std::move(c_root)) {
  // A relative or empty root is tied to the current directory once, here, so a later change of
  // directory does not move drive C.
  if (c_root_.empty() || c_root_[0] != '/') c_root_ = HostJoin(CurrentDirectory(), c_root_);
  while (c_root_.size() > 1 && c_root_.back() == '/') c_root_.pop_back();
}

void Drives::ReadPacksWith(const PackReader& reader) {
  // Only the address is kept, so the reader must outlive this object. It is set before the
  // PackFile call below, which without a reader finds no pack.
  pack_reader_ = &reader;
  // The environment as it stands: zanpro sets the pack it entered there
  // after its start, for itself and its children.
  const std::optional<std::string> pack = ValueIn(EnvironmentNow(), kPackVariable);
  struct stat st {};
  // The variable counts only if it is a bare name in the current directory and the reader accepts
  // that file. From then on, relative paths without a mapped drive start inside the pack.
  if (pack && !pack->empty() && pack->find('/') == std::string::npos && stat(pack->c_str(), &st) == 0 &&
      PackFile(HostJoin(CurrentDirectory(), *pack), st) != nullptr) {
    current_pack_ = HostJoin(CurrentDirectory(), *pack);
  }
}

// True for a bare name such as "OUT.TXT" while a pack is current. "C:OUT.TXT" and "SUB\OUT.TXT" do
// not qualify. Resolve then also looks in the directory that holds the pack, and ResolveForCreate
// goes straight there, as nothing can be made inside a pack.
bool Drives::BesideCurrentPack(const DosPath& path) const {
  return !current_pack_.empty() && path.drive == 0 && !path.absolute && path.names.size() == 1 &&
         path.NamesEntry() && path.names[0] != "." && path.names[0] != "..";
}

// Reads the folder and gives each name in it an entry in the table. The caller must take
// folder_stat before the call: a file that arrives in between then leaves the folder's times newer
// than the recorded ones, and a later lookup reads it again.
DosError Drives::Scan(const std::string& directory, const struct stat& folder_stat, FolderNames& folder,
                      HostNames& names, bool& added) {
  NameTable::Naming naming(names_);
  added = false;
  // Taken before the first name is read, so that a change made during the read is not older than
  // it.
  const std::int64_t began = RealTimeNanos();
  std::string inner;
  if (const Pack* pack = FolderPack(directory, inner); pack != nullptr) {
    PackNames(*pack, inner, names);
  } else if (DosError e = ReadNames(directory, names); e != DosError::kNone) {
    return e;
  }
  folder.SetRead(Nanos(folder_stat.st_mtim), Nanos(folder_stat.st_ctim), began);
  names.index.assign(names.size(), FolderNames::kNone);
  // The names not named yet (in a folder read for the first time, all).
  std::vector<std::string_view> fresh;
  std::vector<std::uint32_t> fresh_at;
  // With an empty table every name is new, so the lookups are skipped and fresh_at stays empty:
  // place j in fresh is then also place j in names.
  const bool all_fresh = folder.size() == 0;
  fresh.reserve(all_fresh ? names.size() : 0);
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (!all_fresh) names.index[k] = folder.ByHost(names.Name(k));
    if (names.index[k] != FolderNames::kNone) continue;
    fresh.push_back(names.Name(k));
    if (!all_fresh) fresh_at.push_back(static_cast<std::uint32_t>(k));
  }
  bool newly_fixed = !folder.fixed();
  // An empty folder read for the first time goes on as well, so that it is marked fixed and is not
  // taken for unread at the next lookup.
  if (fresh.empty() && !newly_fixed) return DosError::kNone;
  added = !fresh.empty();
  FolderNames::Index first = folder.Add(fresh);
  for (std::size_t j = 0; j < fresh.size(); ++j) {
    // Add gives the new names consecutive entries from first. With B known as entry 0 and names A,
    // B, C read, fresh_at is {0, 2} and first is 1, so index becomes {1, 0, 2}.
    names.index[all_fresh ? j : fresh_at[j]] = first + static_cast<FolderNames::Index>(j);
  }
  folder.SetFixed();
  names_.Publish(folder_stat.st_dev, folder_stat.st_ino, folder, first, newly_fixed);
  return DosError::kNone;
}

// On success folder points into names_ and names.index refers to that entry, so the two are used
// together.
DosError Drives::ReadFolder(const std::string& directory, FolderNames*& folder, HostNames& names) {
  struct stat folder_stat {};
  if (!StatFolder(directory, folder_stat)) return DirectoryError(errno);
  folder = &names_.Folder(folder_stat.st_dev, folder_stat.st_ino);
  bool added = false;
  return Scan(directory, folder_stat, *folder, names, added);
}

// Returns an error only when the folder cannot be read; a name that is not there gives kNone with
// exists false. The order of the tests is the rule: an exact name in an unread folder, then the
// session's DOS names, the exact host name, the host name in another case, and last a fresh read
// if the folder may have changed.
DosError Drives::LookUp(const std::string& directory, std::string_view dos_name, bool on_the_way, Named& named) {
  named = Named();
  std::string_view key = WithoutTrailingDots(dos_name);
  struct stat folder_stat {};
  if (!StatFolder(directory, folder_stat)) return DirectoryError(errno);
  FolderNames& folder = names_.Folder(folder_stat.st_dev, folder_stat.st_ino);
  const bool exact = Exists(HostJoin(directory, key));
  if (!folder.fixed() && exact && IsPlainHostName(key, on_the_way)) {
    // Left unpaired, as the folder has not been read and the table may hold no entry for the name.
    named = {std::string(key), true, false};
    return DosError::kNone;
  }
  const std::string dos = UpperCp437(Cp437OfName(key));
  bool scanned = false;
  bool added = false;
  HostNames names;
  if (!folder.fixed()) {
    if (DosError e = Scan(directory, folder_stat, folder, names, added); e != DosError::kNone) return e;
    scanned = true;
  }
  for (;;) {
    // A DOS name the session has given names its own file, or nothing.
    const bool dos_first = !(exact && exact_host_names_first_);
    // If the table gave FOO.TXT to the host file foo.txt and a host FOO.TXT came later, asking for
    // FOO.TXT still gives foo.txt, unless exact_host_names_first_ is set.
    if (FolderNames::Index i = dos_first && IsValidShortName(dos) ? folder.ByDos(dos) : FolderNames::kNone;
        i != FolderNames::kNone) {
      named.host_name = folder.Host(i);
      // A file that has gone keeps its DOS name: paired is true and exists false, and
      // ResolveForCreate makes the file again under the same host name.
      named.exists = Exists(HostJoin(directory, named.host_name));
      named.paired = true;
      return DosError::kNone;
    }
    if (exact) {
      NameTable::Naming naming(names_);
      // Asked after Naming is made, so that a name which making it may have brought into the table
      // is not added twice.
      if (folder.ByHost(key) == FolderNames::kNone) {
        FolderNames::Index first = folder.Add({key});  // come since the folder was read
        names_.Publish(folder_stat.st_dev, folder_stat.st_ino, folder, first, false);
      }
      named = {std::string(key), true, true};
      return DosError::kNone;
    }
    // The host name itself in another case.
    for (FolderNames::Index i : folder.ByHostIgnoringCase(dos)) {
      std::string host(folder.Host(i));
      // The table keeps names of files since removed, so a candidate counts only if it is on the
      // disk; the first such one wins.
      if (Exists(HostJoin(directory, host))) {
        named = {std::move(host), true, true};
        return DosError::kNone;
      }
    }
    // Files that came after the folder was first read.
    if (scanned || UnchangedSinceRead(folder, folder_stat)) return DosError::kNone;
    if (DosError e = Scan(directory, folder_stat, folder, names, added); e != DosError::kNone) return e;
    scanned = true;
    // Without a new name another round would only repeat this one. With one, the tests run once
    // more, and scanned then ends the loop.
    if (!added) return DosError::kNone;
  }
}

// Takes D to Z in either case and replaces an earlier mapping of the letter. The check goes
// through StatFolder, so a pack can be mapped like a directory. The path is stored as given.
bool Drives::MapDrive(char letter, const std::string& host_directory) {
  const std::uint8_t d = UpperAscii(static_cast<std::uint8_t>(letter));
  struct stat st {};
  if (d < 'D' || d > 'Z' || !StatFolder(host_directory, st) || !S_ISDIR(st.st_mode)) return false;
  drive_roots_[d - 'A'] = host_directory;
  return true;
}

// Follows the first names_to_walk names and leaves the host directory reached in host_directory.
// Each must exist and be a directory or a pack. After an error host_directory holds only the part
// walked so far.
DosError Drives::Walk(const DosPath& path, std::size_t names_to_walk, std::string& host_directory) {
  // A mapped drive's paths all start at its root.
  const bool mapped = path.drive != 0 && path.drive != 'C';
  const std::string& root = mapped ? drive_roots_[static_cast<std::size_t>(path.drive - 'A')] : c_root_;
  // A letter that MapDrive has not set has an empty root: E: looks at index 4 and gives an invalid
  // drive.
  if (root.empty()) return DosError::kInvalidDrive;
  // Mapped drives have no current directory here, so "E:FOO" means the same as "E:\FOO".
  const bool from_root = path.absolute || mapped;
  host_directory = from_root ? root : !current_pack_.empty() ? current_pack_ : CurrentDirectory();
  // Deeper than a host path may be long (4,096 bytes): the host's relative
  // paths still reach every file from here. A mapped drive's root is a
  // path that reaches it already.
  if (!mapped && (host_directory.empty() || host_directory.size() >= PATH_MAX / 2)) host_directory = ".";
  int depth = 0;  // below the drive's root, for paths from there
  for (std::size_t i = 0; i < names_to_walk; ++i) {
    std::string_view name = path.names[i];
    if (name == ".") continue;
    if (name == "..") {
      // Keeps a path from climbing above the drive's root: in "\A\..\.." the depth goes to 1, back
      // to 0, and the second ".." is refused.
      if (from_root && depth == 0) return DosError::kPathNotFound;
      if (host_directory[0] != '/') {
        // A path that starts at "." may have no name to take off, so ".." is appended and left to
        // the host to follow.
        host_directory += "/..";
      } else if (!HostParent(host_directory)) {
        return DosError::kPathNotFound;
      }
      --depth;
      continue;
    }
    Named named;
    if (DosError e = LookUp(host_directory, name, true, named); e != DosError::kNone) return e;
    if (!named.exists) return DosError::kPathNotFound;
    host_directory = HostJoin(host_directory, named.host_name);
    struct stat st {};
    // StatFolder shows a pack as a directory, so the walk can go on into it; any other plain file
    // on the way is refused.
    if (!StatFolder(host_directory, st) || !S_ISDIR(st.st_mode)) return DosError::kPathNotFound;
    ++depth;
  }
  return DosError::kNone;
}

DosError Drives::Resolve(std::string_view dos_path, std::string& host_path) {
  DosPath path;
  if (DosError e = ParseDosPath(dos_path, Wildcards::kRefused, path); e != DosError::kNone) return e;
  // Such a path has no last name to look up: "SUB\.." is walked whole, and its result is the
  // directory reached.
  bool ends_in_directory = !path.NamesEntry() || path.names.back() == "." || path.names.back() == "..";
  if (ends_in_directory) {
    if (DosError e = Walk(path, path.names.size(), host_path); e != DosError::kNone) return e;
    struct stat st {};
    if (!StatFolder(host_path, st)) return DirectoryError(errno);
    return DosError::kNone;
  }
  std::string directory;
  if (DosError e = Walk(path, path.names.size() - 1, directory); e != DosError::kNone) return e;
  Named named;
  if (DosError e = LookUp(directory, path.names.back(), false, named); e != DosError::kNone) return e;
  // The pack itself comes first; only a name it lacks is looked for in the directory beside it.
  if (!named.exists && BesideCurrentPack(path)) {
    directory = CurrentDirectory();
    if (DosError e = LookUp(directory, path.names.back(), false, named); e != DosError::kNone) return e;
  }
  if (!named.exists) return DosError::kFileNotFound;
  host_path = HostJoin(directory, named.host_name);
  return DosError::kNone;
}

// For a path that is not absolute the result is made relative to the current directory, if it lies
// below it. From "/home/art", "/home/art/sub/A.ANS" becomes "sub/A.ANS", while
// "/home/artwork/A.ANS" stays whole because the byte after the prefix is not a slash.
DosError Drives::HostPathOf(std::string_view dos_path, std::string& host_path) {
  if (DosError e = Resolve(dos_path, host_path); e != DosError::kNone) return e;
  DosPath path;
  // The result needs no check: Resolve has just parsed the same text.
  ParseDosPath(dos_path, Wildcards::kRefused, path);
  if (path.absolute) return DosError::kNone;
  std::string here = CurrentDirectory();
  if (host_path == here) {
    host_path.assign(1, '.');
  } else if (here == "/") {
    host_path.erase(0, 1);
  } else if (!here.empty() && host_path.size() > here.size() && host_path.compare(0, here.size(), here) == 0 &&
             host_path[here.size()] == '/') {
    host_path.erase(0, here.size() + 1);
  }
  return DosError::kNone;
}

// Creates nothing on the disk. It settles the host name to create, records it in the folder's
// table and tells through exists whether a file is there already.
DosError Drives::ResolveForCreate(std::string_view dos_path, std::string& host_path, bool& exists) {
  exists = false;
  DosPath path;
  if (DosError e = ParseDosPath(dos_path, Wildcards::kRefused, path); e != DosError::kNone) return e;
  if (!path.NamesEntry() || path.names.back() == "." || path.names.back() == "..") return DosError::kPathNotFound;
  std::string directory;
  if (BesideCurrentPack(path)) {
    directory = CurrentDirectory();
  } else if (DosError e = Walk(path, path.names.size() - 1, directory); e != DosError::kNone) {
    return e;
  }
  Named named;
  if (DosError e = LookUp(directory, path.names.back(), false, named); e != DosError::kNone) return e;
  exists = named.exists;
  // A paired name whose file has gone keeps the host name that LookUp gave, so only a name new to
  // the folder gets here.
  if (!named.paired && !named.exists) {
    // A new name: it is this file's from now on. A name whose stem the
    // folder has given (MYBEST~1.ZAN beside MYBEST~1.ANS) is that host
    // stem's; any other is made as it is written, in capitals.
    const std::string_view dos_name = WithoutTrailingDots(path.names.back());
    named.host_name = new_names_as_given_ ? std::string(dos_name) : NewHostName(dos_name);
    struct stat folder_stat {};
    if (StatFolder(directory, folder_stat)) {
      NameTable::Naming naming(names_);
      FolderNames& folder = names_.Folder(folder_stat.st_dev, folder_stat.st_ino);
      const std::string dos = UpperCp437(Cp437OfName(dos_name));
      std::string stem_host;
      FolderNames::Index first = FolderNames::kNone;
      // The host name built from the stem is used only if no file has it; otherwise the caller
      // would open and overwrite a file that goes by another DOS name.
      if (!new_names_as_given_ && IsValidShortName(dos) && folder.HostNameForNew(dos, stem_host) &&
          !Exists(HostJoin(directory, stem_host))) {
        first = folder.Take(stem_host, dos);
        if (first != FolderNames::kNone) named.host_name = std::move(stem_host);
      }
      // Also reached when Take refuses the pair, in which case the name goes in as NewHostName
      // wrote it.
      if (first == FolderNames::kNone) first = folder.Add({named.host_name});
      names_.Publish(folder_stat.st_dev, folder_stat.st_ino, folder, first, false);
    }
  }
  host_path = HostJoin(directory, named.host_name);
  return DosError::kNone;
}

// Gives a DOS path that leads to one host file. With to_make the file need not exist yet, but its
// directory must.
DosError Drives::DosPathOfHostFile(std::string_view host_path, bool to_make, std::string& dos_path) {
  const std::size_t slash = host_path.rfind('/');
  const std::string directory = slash == std::string_view::npos ? "."
                                : slash == 0                    ? "/"
                                                                : std::string(host_path.substr(0, slash));
  const std::string name(host_path.substr(slash == std::string_view::npos ? 0 : slash + 1));
  if (name.empty() || name == "." || name == "..") return DosError::kFileNotFound;
  struct stat folder_stat {};
  if (!StatFolder(directory, folder_stat)) return DirectoryError(errno);
  if (!S_ISDIR(folder_stat.st_mode)) return DosError::kPathNotFound;
  if (!to_make && !Exists(HostJoin(directory, name))) return DosError::kFileNotFound;
  dos_path.clear();
  // A file in the current directory needs no drive. For another directory the letters are tried
  // from Y down to D, stopping at one that is free or already holds this directory, so files of
  // one folder share a letter. When all 22 are taken by others, the path is not found.
  if (directory != ".") {
    // The folder's own drive: its host path may hold any byte, and be of any depth.
    std::size_t letter = 'Y' - 'A';
    while (letter >= 'D' - 'A' && !drive_roots_[letter].empty() && drive_roots_[letter] != directory) --letter;
    if (letter < 'D' - 'A' || !MapDrive(static_cast<char>('A' + letter), directory)) return DosError::kPathNotFound;
    dos_path.assign(1, static_cast<char>('A' + letter)).push_back(':');
  }
  FolderNames& folder = names_.Folder(folder_stat.st_dev, folder_stat.st_ino);
  HostNames names;
  bool added = false;
  if (folder.ByHost(name) == FolderNames::kNone) {
    if (DosError e = Scan(directory, folder_stat, folder, names, added); e != DosError::kNone) return e;
  }
  // Still unknown after a read, the name is that of a file yet to be made or one the read missed,
  // so it is added by hand.
  if (folder.ByHost(name) == FolderNames::kNone) {
    NameTable::Naming naming(names_);
    if (folder.ByHost(name) == FolderNames::kNone) {
      names_.Publish(folder_stat.st_dev, folder_stat.st_ino, folder, folder.Add({name}), false);
    }
  }
  dos_path.append(folder.Dos(folder.ByHost(name)));
  return DosError::kNone;
}

// Always gives some name. The folder is read only if the name is unknown and the folder may have
// changed; if it cannot be read or lacks the name, the host name in capitals is returned.
std::string Drives::DosNameOf(const std::string& directory, std::string_view host_name) {
  struct stat folder_stat {};
  if (StatFolder(directory, folder_stat)) {
    FolderNames& folder = names_.Folder(folder_stat.st_dev, folder_stat.st_ino);
    FolderNames::Index i = folder.fixed() ? folder.ByHost(host_name) : FolderNames::kNone;
    HostNames names;
    bool added = false;
    if (i == FolderNames::kNone && !UnchangedSinceRead(folder, folder_stat) &&
        Scan(directory, folder_stat, folder, names, added) == DosError::kNone) {
      i = folder.ByHost(host_name);
    }
    if (i != FolderNames::kNone) return std::string(folder.Dos(i));
  }
  return UpperAscii(host_name);
}

std::string Drives::DosPathOf(std::string_view host_path) {
  std::string host(host_path);
  if (host.empty() || host[0] != '/') {
    const std::string here = CurrentDirectory();
    if (here.empty()) return "C:\\";
    host = HostJoin(here, host);
  }
  host = std::filesystem::path(host).lexically_normal().string();  // no "." or ".." left
  std::string_view relative = host;
  // The byte after the root must be a slash or the end: with the root "/srv/dos", "/srv/dos/a" is
  // below it and "/srv/dos2/a" is not.
  const bool below_c = c_root_ == "/" || (host.compare(0, c_root_.size(), c_root_) == 0 &&
                                          (host.size() == c_root_.size() || host[c_root_.size()] == '/'));
  if (below_c && c_root_ != "/") relative.remove_prefix(c_root_.size());
  std::string dos = "C:";
  std::string directory = below_c ? c_root_ : "/";
  std::size_t at = 0;
  while (at < relative.size()) {
    while (at < relative.size() && relative[at] == '/') ++at;
    const std::size_t start = at;
    while (at < relative.size() && relative[at] != '/') ++at;
    // Happens when the path ends in a slash, which leaves no name behind it.
    if (at == start) break;
    const std::string_view name = relative.substr(start, at - start);
    // Below C's root each name comes from its folder's table. A path outside it is written from
    // the host's root, and its names are only put in capitals.
    dos.append(1, '\\').append(below_c ? DosNameOf(directory, name) : UpperAscii(name));
    // Goes on by the host name, not the DOS one, since the next DosNameOf needs the folder's path
    // on the host.
    directory = HostJoin(directory, name);
  }
  // The drive's root has no names, and "C:" alone would mean the current directory.
  if (dos == "C:") dos.append(1, '\\');
  return dos;
}

DosError Drives::AttributesOf(const std::string& host_path, std::uint8_t& attributes) {
  struct stat st {};
  if (stat(host_path.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  std::size_t slash = host_path.rfind('/');
  attributes = AttributesFromStat(slash == std::string::npos ? host_path : host_path.substr(slash + 1), st);
  return DosError::kNone;
}

// Compares device and inode, so two spellings, hard links or a symbolic link and its target count
// as one file. If either is missing, the answer is false.
bool Drives::SameFile(const std::string& host_a, const std::string& host_b) {
  struct stat a {}, b {};
  return stat(host_a.c_str(), &a) == 0 && stat(host_b.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Only adds bits: from a source with 0755, a copy with 0644 gets 0111 on top and becomes 0755.
// With nothing to add it returns true and leaves the copy alone.
bool Drives::AddExecuteBitsOf(const std::string& from, const std::string& to) {
  struct stat source {}, copy {};
  if (stat(from.c_str(), &source) != 0 || stat(to.c_str(), &copy) != 0) return false;
  const mode_t execute = source.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH);
  return execute == 0 || chmod(to.c_str(), (copy.st_mode & 07777) | execute) == 0;
}

// False means the name is to be passed over: the file has gone since its name was read, a link
// leads nowhere, or it is neither a plain file nor a directory. Stat is used and not StatFolder,
// so a pack shows up in its directory as a file with its own size.
bool Drives::EntryOf(const std::string& host_directory, std::string_view host_name, std::string_view dos_name,
                     DirectoryEntry& entry) {
  struct stat st {};
  if (!Stat(HostJoin(host_directory, host_name), st)) return false;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
  entry.host_name = host_name;
  entry.dos_name = dos_name;
  entry.attributes = AttributesFromStat(host_name, st);
  // DOS has 32 bits for the size, so a file of 5 GB shows as 0xFFFFFFFF rather than as the
  // remainder.
  entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
  DosTimeFromHost(st.st_mtime, entry.time, entry.date);
  entry.device = st.st_dev;
  entry.inode = st.st_ino;
  return true;
}

// Finds the table entry of a host path without reading the folder; a name not in the table yet
// gives false.
bool Drives::EntryAt(const std::string& host_path, FolderNames*& folder, FolderNames::Index& i) {
  const std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return false;
  struct stat folder_stat {};
  if (!StatFolder(slash == 0 ? "/" : host_path.substr(0, slash), folder_stat)) return false;
  folder = &names_.Folder(folder_stat.st_dev, folder_stat.st_ino);
  i = folder->ByHost(std::string_view(host_path).substr(slash + 1));
  return i != FolderNames::kNone;
}

// Like Resolve, but a name that List or a search has shown must still lead to the same device and
// inode. A name never shown passes without this test.
DosError Drives::ResolveShown(std::string_view dos_path, std::string& host_path) {
  if (DosError e = Resolve(dos_path, host_path); e != DosError::kNone) return e;
  FolderNames* folder = nullptr;
  FolderNames::Index i = FolderNames::kNone;
  std::uint64_t device = 0, inode = 0;
  if (!EntryAt(host_path, folder, i) || !folder->Shown(i, device, inode)) return DosError::kNone;
  struct stat st {};
  if (!Stat(host_path, st) || st.st_dev != device || st.st_ino != inode) {
    // Cleared so that a caller cannot go on with the path of the other file.
    host_path.clear();
    return DosError::kFileNotFound;  // another file has come under the name
  }
  return DosError::kNone;
}

// Records the file now under the name as the one shown, so that ResolveShown accepts it from here
// on. A path that does not resolve changes nothing.
void Drives::TakeShownIdentity(std::string_view dos_path) {
  std::string host_path;
  if (Resolve(dos_path, host_path) != DosError::kNone) return;
  FolderNames* folder = nullptr;
  FolderNames::Index i = FolderNames::kNone;
  struct stat st {};
  if (EntryAt(host_path, folder, i) && Stat(host_path, st)) folder->SetShown(i, st.st_dev, st.st_ino);
}

bool Drives::Exists(const std::string& host_path) {
  struct stat st {};
  // Links are not followed, so a link that leads nowhere still counts as a name in use.
  if (fstatat(AT_FDCWD, host_path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  return errno == ENOTDIR && Stat(host_path, st);
}

// Like the host's stat, errno included, but also answers for paths inside a pack. Packs are tried
// only after ENOTDIR, which the host reports when a plain file stands in the middle of a path, so
// ordinary files cost one call.
bool Drives::Stat(const std::string& host_path, struct stat& st) {
  if (stat(host_path.c_str(), &st) == 0) return true;
  if (errno != ENOTDIR) return false;
  std::string inner;
  Pack* pack = PackOf(host_path, inner);
  if (pack == nullptr) {
    // PackOf makes calls of its own that may change errno, so it is set again for callers that
    // turn it into a DOS error.
    errno = ENOTDIR;
    return false;
  }
  // A pack's path with a slash at its end comes here: the host refuses it, and it stands for the
  // pack as a folder.
  if (inner.empty()) {
    st = pack->file;
    st.st_mode = S_IFDIR | 0555;
    return true;
  }
  const auto found = pack->by_path.find(inner);
  if (found == pack->by_path.end()) {
    errno = ENOENT;
    return false;
  }
  MemberStat(pack->file, pack->listing.members[found->second], st);
  return true;
}

// Differs from Stat in showing a pack as a directory, under the pack file's own inode. Any other
// plain file succeeds as a plain file, so a caller that needs a directory must test the mode.
bool Drives::StatFolder(const std::string& host_path, struct stat& st) {
  if (stat(host_path.c_str(), &st) != 0) return Stat(host_path, st);
  if (S_ISREG(st.st_mode) && PackFile(host_path, st) != nullptr) st.st_mode = S_IFDIR | 0555;
  return true;
}

// Gives the listing of a pack, read once and kept while device, inode, size and both times stay
// the same. The pointer is good until the slot is used for another pack, so callers use it at
// once.
Drives::Pack* Drives::PackFile(const std::string& host_path, const struct stat& st) {
  if (pack_reader_ == nullptr) return nullptr;
  for (Pack& pack : packs_) {
    if (pack.file.st_ino != 0 && pack.file.st_dev == st.st_dev && pack.file.st_ino == st.st_ino &&
        pack.file.st_size == st.st_size && Nanos(pack.file.st_mtim) == Nanos(st.st_mtim) &&
        Nanos(pack.file.st_ctim) == Nanos(st.st_ctim)) {
      // One pack can be reached by several paths; the latest is kept, and OpenPackMember reads
      // through it.
      pack.path = host_path;
      return &pack;
    }
  }
  PackListing listing;
  if (pack_reader_ == nullptr || pack_reader_->List(host_path, st, listing) != DosError::kNone) return nullptr;
  // A slot is taken only after the listing has been read, so a file that is no pack pushes none
  // out. The slots are filled in turn, the oldest first.
  Pack& pack = packs_[next_pack_];
  next_pack_ = (next_pack_ + 1) % kPacks;
  pack = Pack();
  pack.listing = std::move(listing);
  pack.path = host_path;
  pack.file = st;
  pack.by_path.reserve(pack.listing.members.size());
  for (std::size_t k = 0; k < pack.listing.members.size(); ++k) pack.by_path.emplace(pack.listing.members[k].path, k);
  // Damage does not refuse the pack: what was listed can still be used, and the message is kept
  // beside it.
  if (!pack.listing.damage.empty()) pack_damage_ = DosPathOf(host_path) + " is damaged (" + pack.listing.damage + ")";
  return &pack;
}

// Takes names off the end until the host finds something. For "/a/p.zan/sub/X", "/a/p.zan/sub"
// gives ENOTDIR and "/a/p.zan" is a plain file, so inner is "sub/X". Null if what is found is a
// directory or no pack.
Drives::Pack* Drives::PackOf(const std::string& host_path, std::string& inner) {
  std::string prefix = host_path;
  for (;;) {
    const std::size_t slash = prefix.rfind('/');
    if (slash == std::string::npos || slash == 0) return nullptr;
    prefix.resize(slash);
    struct stat st {};
    if (stat(prefix.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) return nullptr;
      inner = host_path.substr(slash + 1);
      while (!inner.empty() && inner.back() == '/') inner.pop_back();
      return PackFile(prefix, st);
    }
    if (errno != ENOTDIR) return nullptr;
  }
}

// Null means an ordinary directory, which Scan then reads from the host. Otherwise inner is the
// folder's path within the pack, empty for its top.
Drives::Pack* Drives::FolderPack(const std::string& directory, std::string& inner) {
  inner.clear();
  struct stat st {};
  if (stat(directory.c_str(), &st) == 0) return S_ISREG(st.st_mode) ? PackFile(directory, st) : nullptr;
  return errno == ENOTDIR ? PackOf(directory, inner) : nullptr;
}

void Drives::PackNames(const Pack& pack, const std::string& inner, HostNames& names) {
  for (const PackMember& member : pack.listing.members) {
    // Takes direct children only: for inner "sub", "sub/A.TXT" gives "A.TXT", while "sub/x/B.TXT"
    // has the parent "sub/x" and is left out. A sub-folder appears only if the listing has a
    // member for it.
    if (ParentOf(member.path) != inner) continue;
    names.sorted.push_back(static_cast<std::uint32_t>(names.text.size()));
    names.text.append(inner.empty() ? member.path : member.path.substr(inner.size() + 1));
    names.text.push_back('\0');
  }
  SortNames(names);
}

// The pack file itself is not in a pack, as the host finds it. A path within one counts even if no
// such member exists.
bool Drives::InPack(const std::string& host_path) {
  struct stat st {};
  if (stat(host_path.c_str(), &st) == 0) return false;
  std::string inner;
  return errno == ENOTDIR && PackOf(host_path, inner) != nullptr;
}

DosError Drives::OpenPackMember(const std::string& host_path, Fd& file) {
  // Cleared first, so that the text afterwards belongs to this attempt alone.
  pack_refusal_.clear();
  std::string inner;
  Pack* pack = PackOf(host_path, inner);
  if (pack == nullptr) return DosError::kFileNotFound;
  const auto found = pack->by_path.find(inner);
  if (found == pack->by_path.end()) return DosError::kFileNotFound;
  const PackMember& member = pack->listing.members[found->second];
  if (member.directory) return DosError::kAccessDenied;
  const DosError e = pack_reader_->Read(pack->path, member, file, pack_refusal_);
  // Named only when refused: naming reads the pack folder's names.
  if (!pack_refusal_.empty()) pack_refusal_ = DosPathOf(host_path) + " " + pack_refusal_;
  return e;
}

// Entries come in the byte order of their host names. Names whose file cannot be shown are left
// out without an error.
DosError Drives::List(const std::string& host_directory, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  FolderNames* folder = nullptr;
  HostNames names;
  if (DosError e = ReadFolder(host_directory, folder, names); e != DosError::kNone) return e;
  for (std::size_t k = 0; k < names.size(); ++k) {
    DirectoryEntry entry;
    if (!EntryOf(host_directory, names.Name(k), folder->Dos(names.index[k]), entry)) continue;
    // Remembers which file stood behind the name, for ResolveShown to compare later.
    folder->SetShown(names.index[k], entry.device, entry.inode);
    entries.push_back(std::move(entry));
  }
  return DosError::kNone;
}

DosError Drives::FindFirst(std::string_view pattern, std::uint8_t attributes, DiskTransferArea dta) {
  // Whatever happens, this DTA no longer continues an earlier search.
  std::size_t slot = dta[kStateSlot];
  // A program that starts again with the same DTA gets its own slot back, so repeated searches do
  // not use up those of others. Generation 0 marks a slot without a live search.
  bool reuse = dta[kStateMark] == kDriveC && slot < kSearches &&
               searches_[slot].generation == Get32(&dta[kStateGeneration]) && searches_[slot].generation != 0;
  if (!reuse) {
    slot = next_search_;
    // Slots go round in turn, so a search left unfinished is overwritten in time; its DTA then
    // holds an old generation, and FindNext ends it.
    next_search_ = (next_search_ + 1) % kSearches;
  }
  Search& search = searches_[slot];
  search = Search();
  std::fill(dta.begin(), dta.begin() + kDtaAttributes, std::uint8_t{0});
  ClearFound(dta);

  DosPath path;
  if (DosError e = ParseDosPath(pattern, Wildcards::kAllowedInLastName, path); e != DosError::kNone) return e;
  std::size_t directories = path.NamesEntry() ? path.names.size() - 1 : path.names.size();
  std::string directory;
  if (DosError e = Walk(path, directories, directory); e != DosError::kNone) return e;
  // Checked after the walk, so that a missing directory is reported as such and not as an empty
  // result.
  if (!path.NamesEntry()) return DosError::kNoMoreFiles;
  // A mask of the volume bit alone asks for the volume label; there is none.
  if (attributes == kDosVolume) return DosError::kNoMoreFiles;

  FolderNames* folder = nullptr;
  HostNames names;
  if (DosError e = ReadFolder(directory, folder, names); e != DosError::kNone) return e;
  // Only the names are compared here; each match's file is looked at when
  // the search reaches it, as DOS reads the directory as it goes.
  FcbName wanted = ToFcbName(path.names.back());
  bool fixed_extension = ExtensionIsFixed(wanted);
  for (std::size_t k = 0; k < names.size(); ++k) {
    FolderNames::Index i = names.index[k];
    if (!FcbMatches(wanted, ToFcbName(folder->Dos(i)))) continue;
    // A wanted extension without wildcards must not match a longer one cut to three letters:
    // "*.HTM" passes over the host file page.html even if its DOS name ends in HTM.
    if (fixed_extension && HostExtensionLength(names.Name(k)) > 3) continue;
    search.matches.push_back(i);
  }
  if (search.matches.empty()) return DosError::kNoMoreFiles;
  search.directory = std::move(directory);
  // Kept by pointer, so the table must leave this entry in place for as long as the search lives.
  search.folder = folder;
  search.attributes = attributes;
  search.generation = next_generation_++;
  // Skips 0 when the counter wraps, since 0 means no live search.
  if (next_generation_ == 0) next_generation_ = 1;
  dta[kStateMark] = kDriveC;
  dta[kStateSlot] = static_cast<std::uint8_t>(slot);
  Put32(&dta[kStateGeneration], search.generation);
  Put32(&dta[kStateNext], 0);
  // The first match is found in the same way as the later ones, so attributes may still leave
  // nothing to return.
  return FindNext(dta);
}

// The position is read from the DTA and not kept in the slot, so a copy of the DTA goes on from
// its own place while the search lives.
DosError Drives::FindNext(DiskTransferArea dta) {
  std::size_t slot = dta[kStateSlot];
  std::uint32_t generation = Get32(&dta[kStateGeneration]);
  if (dta[kStateMark] != kDriveC || slot >= kSearches || generation == 0 ||
      searches_[slot].generation != generation) {
    return DosError::kNoMoreFiles;
  }
  Search& search = searches_[slot];
  const std::uint8_t special = kDosHidden | kDosSystem | kDosDirectory;
  for (std::uint32_t next = Get32(&dta[kStateNext]); next < search.matches.size(); ++next) {
    FolderNames::Index i = search.matches[next];
    DirectoryEntry entry;
    if (!EntryOf(search.directory, search.folder->Host(i), search.folder->Dos(i), entry)) continue;
    // Hidden, system and directory entries appear only if the mask asks for each such bit they
    // have. With a mask of 0x10, a hidden directory (0x12) leaves 0x02 and is passed over.
    // Read-only and archive never exclude an entry.
    if ((entry.attributes & special & ~search.attributes) != 0) continue;
    search.folder->SetShown(i, entry.device, entry.inode);
    WriteFound(entry, dta);
    Put32(&dta[kStateNext], next + 1);
    return DosError::kNone;
  }
  // Frees the matches and sets the generation back, so further calls with this DTA or a copy of it
  // find no more files.
  search = Search();
  return DosError::kNoMoreFiles;
}

}  // namespace machine
