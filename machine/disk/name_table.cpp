#include "machine/disk/name_table.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/disk/short_names.h"

namespace machine {
namespace {

// A record: u32 length (all of it), u8 kind, u64 device, u64 inode, then for
// pairs a run of (u16 host length, host name, u8 DOS length, DOS name).
constexpr std::size_t kHeader = 4 + 1 + 8 + 8;
constexpr std::uint8_t kPairs = 1;
constexpr std::uint8_t kFixed = 2;
constexpr std::size_t kRecordLimit = 64 * 1024;

// Room kept after each host name for its DOS name: 8 + dot + 3.
constexpr std::size_t kDosNameRoom = 12;

std::string_view DosStem(std::string_view dos_name) { return dos_name.substr(0, dos_name.find('.')); }

std::uint64_t Hash(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (char c : s) h = (h ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
  return h;
}

void PutNumber(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
std::uint64_t GetNumber(const char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(p[i])) << (8 * i);
  return v;
}

std::string Header(std::uint8_t kind, std::uint64_t device, std::uint64_t inode) {
  std::string r;
  PutNumber(r, 0, 4);  // the length, set when the record is complete
  r.push_back(static_cast<char>(kind));
  PutNumber(r, device, 8);
  PutNumber(r, inode, 8);
  return r;
}

void SetLength(std::string& record) {
  std::uint32_t n = static_cast<std::uint32_t>(record.size());
  for (int i = 0; i < 4; ++i) record[static_cast<std::size_t>(i)] = static_cast<char>(n >> (8 * i));
}

}  // namespace

FolderNames::Index FolderNames::Find(const std::vector<Index>& slots, std::string_view key, bool dos) const {
  if (slots.empty()) return kNone;
  std::size_t mask = slots.size() - 1;
  for (std::size_t s = Hash(key) & mask;; s = (s + 1) & mask) {
    if (slots[s] == 0) return kNone;
    Index i = slots[s] - 1;
    if ((dos ? Dos(i) : Host(i)) == key) return i;
  }
}

void FolderNames::Insert(std::vector<Index>& slots, Index i, bool dos) {
  std::size_t mask = slots.size() - 1;
  std::size_t s = Hash(dos ? Dos(i) : Host(i)) & mask;
  while (slots[s] != 0) s = (s + 1) & mask;
  slots[s] = i + 1;
}

void FolderNames::Reserve(std::size_t more_names, std::size_t more_bytes) {
  // Exactly what a whole folder needs when it is read at once; doubling when
  // names come one at a time.
  std::size_t names = entries_.size() + more_names;
  if (names > entries_.capacity()) entries_.reserve(std::max(names, 2 * entries_.capacity()));
  if (text_.size() + more_bytes > text_.capacity()) {
    text_.reserve(std::max(text_.size() + more_bytes, 2 * text_.capacity()));
  }
  // At most three quarters full, so that a probe seldom goes far.
  if (names * 4 <= by_dos_.size() * 3) return;
  std::size_t slots = 64;
  while (names * 4 > slots * 3) slots *= 2;
  by_dos_.assign(slots, 0);
  by_host_.assign(slots, 0);
  for (Index i = 0; i < size(); ++i) {
    Insert(by_host_, i, false);
    if (entries_[i].dos_length > 0) Insert(by_dos_, i, true);
  }
}

FolderNames::Index FolderNames::ByDos(std::string_view dos_name) const { return Find(by_dos_, dos_name, true); }
FolderNames::Index FolderNames::ByHost(std::string_view host_name) const { return Find(by_host_, host_name, false); }

std::string_view FolderNames::Host(Index i) const {
  const Entry& e = entries_[i];
  return std::string_view(text_).substr(e.offset, e.host_length);
}

std::string_view FolderNames::Dos(Index i) const {
  const Entry& e = entries_[i];
  return std::string_view(text_).substr(e.offset + e.host_length, e.dos_length);
}

FolderNames::Index FolderNames::Append(std::string_view host_name) {
  Reserve(1, host_name.size() + kDosNameRoom);
  entries_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint16_t>(host_name.size()), 0});
  text_.append(host_name);
  text_.append(kDosNameRoom, '\0');
  Insert(by_host_, size() - 1, false);
  return size() - 1;
}

void FolderNames::Name(Index i, std::string_view dos_name) {
  Entry& e = entries_[i];
  text_.replace(e.offset + e.host_length, dos_name.size(), dos_name);
  e.dos_length = static_cast<std::uint8_t>(dos_name.size());
  Insert(by_dos_, i, true);
  std::string stem(DosStem(dos_name));
  if (stem.find('~') != std::string::npos) alias_of_host_stem_.try_emplace(std::string(HostStemOf(Host(i))), stem);
  // A DOS stem that two host stems claim (SUNSET of sunset.ans and
  // SUNSET.txt) stands for neither.
  auto [owner, fresh] = stem_owner_.try_emplace(std::move(stem), i);
  if (!fresh && owner->second != kNone && HostStemOf(Host(owner->second)) != HostStemOf(Host(i))) {
    owner->second = kNone;
  }
}

void FolderNames::SetShown(Index i, std::uint64_t device, std::uint64_t inode) { shown_[i] = {device, inode}; }

bool FolderNames::Shown(Index i, std::uint64_t& device, std::uint64_t& inode) const {
  auto it = shown_.find(i);
  if (it == shown_.end()) return false;
  device = it->second.device;
  inode = it->second.inode;
  return true;
}

bool FolderNames::HostNameForNew(std::string_view dos_name, std::string& host_name) const {
  auto owner = stem_owner_.find(std::string(DosStem(dos_name)));
  if (owner == stem_owner_.end() || owner->second == kNone) return false;
  std::string_view host = Host(owner->second);
  std::string_view stem = HostStemOf(host);
  host_name.assign(stem);
  std::size_t dot = dos_name.find('.');
  if (dot == std::string_view::npos || dot + 1 == dos_name.size()) return true;
  // The extension in the case the stem's own is written in.
  std::string_view sample = stem.size() < host.size() ? host.substr(stem.size() + 1) : stem;
  bool lower = std::any_of(sample.begin(), sample.end(), [](char c) { return c >= 'a' && c <= 'z'; }) &&
               std::none_of(sample.begin(), sample.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  std::string extension = HostOfCp437(dos_name.substr(dot + 1));
  if (lower) {
    for (char& c : extension) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  host_name.append(1, '.').append(extension);
  return true;
}

std::string FolderNames::FreeAlias(std::string_view host_name) {
  AliasParts parts = AliasPartsOf(host_name);
  // The host stem's alias, where it has one and this extension is free.
  if (auto own = alias_of_host_stem_.find(std::string(HostStemOf(host_name))); own != alias_of_host_stem_.end()) {
    std::string alias = own->second;
    if (!parts.extension.empty()) alias.append(1, '.').append(parts.extension);
    if (ByDos(alias) == kNone) return alias;
  }
  unsigned low = 1;
  for (unsigned digits = 1; digits < std::size(last_stems_); ++digits, low *= 10) {
    // Every number below `next` of this stem and width is taken, and taken
    // stems stay taken, so the search goes on from there.
    std::string stem = parts.basis.substr(0, 7 - digits);
    LastStem& last = last_stems_[digits];
    if (last.next == nullptr || stem != last.stem) {
      last.next = &next_number_[stem];
      last.stem = std::move(stem);
    }
    unsigned& next = *last.next;
    next = std::max(next, low);
    for (; next < low * 10; ++next) {
      std::string alias = AliasOf(parts, next);
      // A stem that any name of the folder has, whatever its extension, is another host stem's.
      if (stem_owner_.find(std::string(DosStem(alias))) == stem_owner_.end()) {
        ++next;
        return alias;
      }
    }
  }
  return "_";  // ten million names of one stem: none is left
}

FolderNames::Index FolderNames::Add(const std::vector<std::string_view>& host_names) {
  const Index first = size();
  std::size_t bytes = 0;
  for (std::string_view h : host_names) bytes += h.size() + kDosNameRoom;
  Reserve(host_names.size(), bytes);
  const bool fresh_folder = first == 0;
  for (std::string_view h : host_names) {
    if (fresh_folder || ByHost(h) == kNone) Append(h);
  }
  // Valid 8.3 names claim themselves first, in byte order; then the others
  // take aliases in byte order.
  std::string dos;
  for (Index i = first; i < size(); ++i) {
    if (ShortNameOfHost(Host(i), dos) && ByDos(dos) == kNone) Name(i, dos);
  }
  for (Index i = first; i < size(); ++i) {
    if (entries_[i].dos_length == 0) Name(i, FreeAlias(Host(i)));
  }
  next_number_.clear();
  for (LastStem& last : last_stems_) last = LastStem();
  return first;
}

FolderNames::Index FolderNames::Take(std::string_view host_name, std::string_view dos_name) {
  if (dos_name.empty() || dos_name.size() > kDosNameRoom || host_name.empty()) return kNone;
  if (ByHost(host_name) != kNone || ByDos(dos_name) != kNone) return kNone;
  Index i = Append(host_name);
  Name(i, dos_name);
  return i;
}

std::vector<std::string> ShortNamesOf(const std::vector<std::string>& host_names) {
  FolderNames folder;
  std::vector<std::string_view> sorted(host_names.begin(), host_names.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  folder.Add(sorted);
  std::vector<std::string> names;
  names.reserve(host_names.size());
  for (const std::string& h : host_names) names.emplace_back(folder.Dos(folder.ByHost(h)));
  return names;
}

int CreateNameLog() {
  int fd = -1;
#if defined(__linux__)
  fd = memfd_create("zan-names", MFD_CLOEXEC);
#endif
  if (fd < 0) {
    char name[64];
    std::snprintf(name, sizeof name, "/zan-names-%d", static_cast<int>(getpid()));
    fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      shm_unlink(name);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  if (fd >= 0 && fd <= STDERR_FILENO) {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    fd = moved;
  }
  return fd;
}

NameTable::~NameTable() {
  if (own_fd_) close(fd_);
}

void NameTable::ShareThrough(int fd) {
  if (own_fd_) close(fd_);
  own_fd_ = false;
  fd_ = fd;
  // An open of its own, so that its lock keeps out the session's other
  // programs (which inherited the same descriptor).
  if (fd >= 0) {
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    int own = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (own >= 0) {
      fd_ = own;
      own_fd_ = true;
    }
  }
  read_ = 0;
  pending_.clear();
  CatchUp();
}

void NameTable::Lock(bool take) {
  if (fd_ < 0) return;
  struct flock fl {};
  fl.l_type = take ? F_WRLCK : F_UNLCK;
  fl.l_whence = SEEK_SET;
  while (fcntl(fd_, F_OFD_SETLKW, &fl) != 0 && errno == EINTR) {
  }
}

NameTable::Naming::Naming(NameTable& table) : table_(table) {
  if (table_.naming_depth_++ == 0) table_.Lock(true);
  table_.CatchUp();
}

NameTable::Naming::~Naming() {
  if (--table_.naming_depth_ == 0) table_.Lock(false);
}

FolderNames& NameTable::Folder(dev_t device, ino_t inode) {
  CatchUp();
  std::unique_ptr<FolderNames>& folder = folders_[Key(device, inode)];
  if (!folder) folder = std::make_unique<FolderNames>();
  return *folder;
}

void NameTable::CatchUp() {
  if (fd_ < 0) return;
  std::string record;
  // Reads `n` bytes at `at`: false at the log's end (nothing or a record
  // not yet complete there). A read cut short by a signal is read again; a
  // log that cannot be read is written no more (it would be written over).
  auto read = [this](char* p, std::size_t n, off_t at) {
    while (n > 0) {
      ssize_t r = read_at_(fd_, p, n, at);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        if (own_fd_) close(fd_);
        fd_ = -1;
        own_fd_ = false;
      }
      if (r <= 0) return false;
      p += r;
      n -= static_cast<std::size_t>(r);
      at += r;
    }
    return true;
  };
  for (;;) {
    char header[kHeader];
    if (!read(header, kHeader, static_cast<off_t>(read_))) return;
    std::uint64_t length = GetNumber(header, 4);
    // 0: the end, or a record whose writer has not finished it.
    if (length < kHeader) return;
    record.resize(length);
    if (!read(record.data(), length, static_cast<off_t>(read_))) return;
    read_ += length;
    std::unique_ptr<FolderNames>& folder = folders_[Key(GetNumber(header + 5, 8), GetNumber(header + 13, 8))];
    if (!folder) folder = std::make_unique<FolderNames>();
    if (static_cast<std::uint8_t>(header[4]) == kFixed) {
      folder->SetFixed();
      continue;
    }
    for (std::size_t at = kHeader; at + 2 <= record.size();) {
      std::size_t host_length = GetNumber(record.data() + at, 2);
      if (at + 2 + host_length + 1 > record.size()) break;
      std::string_view host(record.data() + at + 2, host_length);
      std::size_t dos_length = static_cast<std::uint8_t>(record[at + 2 + host_length]);
      std::size_t dos_at = at + 3 + host_length;
      if (dos_at + dos_length > record.size()) break;
      folder->Take(host, std::string_view(record.data() + dos_at, dos_length));
      at = dos_at + dos_length;
    }
  }
}

bool NameTable::WriteAll(const char* p, std::size_t n, off_t at) {
  while (n > 0) {
    ssize_t w = write_at_(fd_, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
    at += w;
  }
  return true;
}

void NameTable::Write(const std::string& record) {
  if (fd_ < 0) return;
  Naming naming(*this);
  pending_ += record;
  // Each record's body first, then its length: a reader never takes in a
  // record that is not whole. What does not get in (a full memory, a
  // file-size limit) is cut off again, so that nothing torn stays behind,
  // and goes with the next write.
  // Past what the log holds whole there can only be what a writer left
  // unfinished when it died.
  (void)!ftruncate(fd_, static_cast<off_t>(read_));
  std::size_t done = 0;
  while (done < pending_.size() && fd_ >= 0) {
    const char* r = pending_.data() + done;
    const std::size_t length = GetNumber(r, 4);
    const off_t at = static_cast<off_t>(read_);
    if (!WriteAll(r + 4, length - 4, at + 4) || !WriteAll(r, 4, at)) {
      (void)!ftruncate(fd_, at);
      break;
    }
    read_ += length;
    done += length;
  }
  pending_.erase(0, done);
}

void NameTable::Publish(dev_t device, ino_t inode, const FolderNames& folder, FolderNames::Index first,
                        bool newly_fixed) {
  if (fd_ < 0) return;
  CatchUp();
  std::string record = Header(kPairs, device, inode);
  for (FolderNames::Index i = first; i < folder.size(); ++i) {
    std::string_view host = folder.Host(i);
    std::string_view dos = folder.Dos(i);
    PutNumber(record, host.size(), 2);
    record.append(host);
    record.push_back(static_cast<char>(dos.size()));
    record.append(dos);
    if (record.size() >= kRecordLimit || i + 1 == folder.size()) {
      SetLength(record);
      Write(record);
      record = Header(kPairs, device, inode);
    }
  }
  if (newly_fixed) {
    record = Header(kFixed, device, inode);
    SetLength(record);
    Write(record);
  }
}

}  // namespace machine
