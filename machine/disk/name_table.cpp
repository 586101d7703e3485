#include "machine/disk/name_table.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "machine/disk/name_record.h"

namespace machine {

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
    char header[kNameRecordHeader];
    if (!read(header, kNameRecordHeader, static_cast<off_t>(read_))) return;
    const std::uint32_t length = NameRecordLength(header);
    // 0: the end, or a record whose writer has not finished it.
    if (length < kNameRecordHeader) return;
    record.resize(length);
    if (!read(record.data(), length, static_cast<off_t>(read_))) return;
    read_ += length;
    const NameRecord r = DecodeNameRecord(record);
    std::unique_ptr<FolderNames>& folder = folders_[Key(r.device, r.inode)];
    if (!folder) folder = std::make_unique<FolderNames>();
    if (r.fixed) folder->SetFixed();
    for (const auto& [host, dos] : r.pairs) folder->Take(host, dos);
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
    const std::size_t length = NameRecordLength(r);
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
  NameRecordEncoder pairs(NameRecordKind::kPairs, device, inode);
  for (FolderNames::Index i = first; i < folder.size(); ++i) {
    pairs.Add(folder.Host(i), folder.Dos(i));
    if (pairs.size() >= kNameRecordLimit || i + 1 == folder.size()) Write(pairs.Finish());
  }
  if (newly_fixed) Write(NameRecordEncoder(NameRecordKind::kFixed, device, inode).Finish());
}

}  // namespace machine
