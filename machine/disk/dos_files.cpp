#include "machine/disk/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "machine/disk/host_files.h"
#include "machine/disk/shared_folders.h"
#include "machine/disk/short_names.h"
#include "machine/disk/trash.h"
#include "machine/disk/whole_file_replace.h"
#include "machine/terminal/pc_signals.h"

namespace machine {
namespace {

constexpr const char* kNullDevice = "/dev/null";

bool IsDirectory(const std::string& host_path) {
  struct stat st {};
  return stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True for a regular file, a link to one, or nothing at all.
bool IsPlainFileOrAbsent(const std::string& host_path) {
  struct stat st {};
  if (lstat(host_path.c_str(), &st) != 0) return true;
  if (S_ISLNK(st.st_mode) && stat(host_path.c_str(), &st) != 0) return true;
  return S_ISREG(st.st_mode);
}

// Character and block devices, pipes and sockets.
bool IsDevice(const std::string& host_path) {
  struct stat st {};
  if (stat(host_path.c_str(), &st) != 0) return false;
  return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// The lock that marks a work file in use. An open-file-description lock
// belongs to one open of the file: another session's lock, or a second open
// in this program, conflicts with it, and it lasts until the last descriptor
// of that open is closed, whatever children run meanwhile.
enum class Lock { kTaken, kBusy, kUnsupported };

Lock TakeLock(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return Lock::kTaken;
  return errno == EAGAIN || errno == EACCES ? Lock::kBusy : Lock::kUnsupported;
}

bool LockedElsewhere(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// A stale work file that this program may take over or delete: a regular
// file of the user the program runs as, writable, with no second link (a
// planted hard link to another file of the user must not be emptied).
bool MayTakeOver(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 && (st.st_mode & S_IWUSR) != 0;
}

// Nothing is written through a link another user planted in a shared
// folder, wherever on the path it lies.
DosError RefusedOnTheWay(const std::string& host_path) {
  std::string link;
  return PlantedLinkOnPath(host_path, link) ? DosError::kAccessDenied : DosError::kNone;
}

}  // namespace

Fd* DosFiles::Slot(DosHandle handle) {
  if (handle < kFirstHandle || handle >= kHandles || !files_[handle].ok()) return nullptr;
  return &files_[handle];
}

const Fd* DosFiles::Slot(DosHandle handle) const {
  if (handle < kFirstHandle || handle >= kHandles || !files_[handle].ok()) return nullptr;
  return &files_[handle];
}

DosError DosFiles::Install(Fd file, DosHandle& handle) {
  for (DosHandle h = kFirstHandle; h < kHandles; ++h) {
    if (!files_[h].ok()) {
      files_[h] = std::move(file);
      handle = h;
      return DosError::kNone;
    }
  }
  return DosError::kTooManyOpenFiles;
}

DosError DosFiles::Create(std::string_view dos_path, DosHandle& handle) {
  if (NamesNullDevice(dos_path)) {
    int fd = OpenRetrying(kNullDevice, O_RDWR);
    if (fd < 0) return DosErrorFromErrno(errno);
    return Install(Fd(fd), handle);
  }
  std::string host_path;
  bool exists = false;
  if (DosError e = drives_.ResolveForCreate(dos_path, host_path, exists); e != DosError::kNone) return e;
  if (drives_.InPack(host_path)) return DosError::kAccessDenied;
  if (DosError e = RefusedOnTheWay(host_path); e != DosError::kNone) return e;
  if (exists) {
    if (DosError e = RefuseReadOnly(host_path); e != DosError::kNone) return e;
  }
  struct stat seen {};
  const bool there = lstat(host_path.c_str(), &seen) == 0;
  if (there) {
    if (DosError e = RefusedInSharedFolder(host_path, seen); e != DosError::kNone) return e;
  }
  // Emptied only once the file opened is known to be one that may be
  // written: an entry swapped for a link meanwhile is not followed.
  const int no_follow = there && S_ISLNK(seen.st_mode) ? 0 : O_NOFOLLOW;
  int fd = OpenRetrying(host_path.c_str(), O_RDWR | O_CREAT | O_NOCTTY | no_follow, 0666);
  if (fd < 0) return errno == ELOOP ? DosError::kAccessDenied : DosErrorFromErrno(errno);
  Fd file(fd);
  struct stat opened {};
  if (fstat(fd, &opened) != 0) return DosErrorFromErrno(errno);
  if (!S_ISLNK(seen.st_mode) || !there) {
    if (DosError e = RefusedInSharedFolder(host_path, opened); e != DosError::kNone) return e;
  }
  if (S_ISREG(opened.st_mode) && ftruncate(fd, 0) != 0) return DosErrorFromErrno(errno);
  return Install(std::move(file), handle);
}

DosError DosFiles::Open(std::string_view dos_path, AccessMode mode, DosHandle& handle) {
  int flags = mode == AccessMode::kRead ? O_RDONLY : mode == AccessMode::kWrite ? O_WRONLY : O_RDWR;
  drives_.ForgetPackRefusal();
  if (NamesNullDevice(dos_path)) {
    int fd = OpenRetrying(kNullDevice, flags);
    if (fd < 0) return DosErrorFromErrno(errno);
    return Install(Fd(fd), handle);
  }
  std::string host_path;
  if (DosError e = drives_.Resolve(dos_path, host_path); e != DosError::kNone) return e;
  if (drives_.InPack(host_path)) {
    // A pack is read, never written.
    if (mode != AccessMode::kRead) return DosError::kAccessDenied;
    Fd member;
    if (DosError e = drives_.OpenPackMember(host_path, member); e != DosError::kNone) return e;
    return Install(std::move(member), handle);
  }
  if (IsDirectory(host_path)) return DosError::kAccessDenied;
  if (mode != AccessMode::kRead) {
    if (DosError e = RefusedOnTheWay(host_path); e != DosError::kNone) return e;
    if (DosError e = RefuseReadOnly(host_path); e != DosError::kNone) return e;
    struct stat seen {};
    if (lstat(host_path.c_str(), &seen) == 0) {
      if (DosError e = RefusedInSharedFolder(host_path, seen); e != DosError::kNone) return e;
    }
  }
  // O_NONBLOCK keeps a fifo from hanging the open; it is cleared at once.
  int fd = OpenRetrying(host_path.c_str(), flags | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return DosErrorFromErrno(errno);
  Fd file(fd);
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return Install(std::move(file), handle);
}

DosError DosFiles::Read(DosHandle handle, std::uint8_t* buffer, std::size_t count, std::size_t& done) {
  done = 0;
  Fd* file = Slot(handle);
  if (file == nullptr) return DosError::kInvalidHandle;
  while (done < count) {
    // No wait starts, or goes on after a signal, once a break is noted.
    if (PcSignals::BreakPending()) return DosError::kInterrupted;
    ssize_t n = read(file->get(), buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return DosError::kNone;
}

DosError DosFiles::Write(DosHandle handle, const std::uint8_t* bytes, std::size_t count, std::size_t& done) {
  done = 0;
  Fd* file = Slot(handle);
  if (file == nullptr) return DosError::kInvalidHandle;
  while (done < count) {
    if (PcSignals::BreakPending()) return DosError::kInterrupted;
    ssize_t n = write(file->get(), bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      DosError e = DosErrorFromErrno(errno);
      // DOS tells a full disk by the count alone.
      return e == DosError::kDiskFull ? DosError::kNone : e;
    }
    // Nothing taken: asking again would take nothing again.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return DosError::kNone;
}

namespace {

// The file pointer of a disk file moved as lseek moves it; 1 for anything else.
DosError SeekDiskFile(int fd, off_t offset, int whence, std::uint64_t& position) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return DosErrorFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return DosError::kInvalidFunction;
  const off_t at = lseek(fd, offset, whence);
  if (at < 0) return DosErrorFromErrno(errno);
  position = static_cast<std::uint64_t>(at);
  return DosError::kNone;
}

}  // namespace

DosError DosFiles::Seek(DosHandle handle, std::uint64_t offset) {
  Fd* file = Slot(handle);
  if (file == nullptr) return DosError::kInvalidHandle;
  std::uint64_t position = 0;
  return SeekDiskFile(file->get(), static_cast<off_t>(offset), SEEK_SET, position);
}

DosError DosFiles::SeekFromEnd(DosHandle handle, std::int64_t offset, std::uint64_t& position) {
  Fd* file = Slot(handle);
  if (file == nullptr) return DosError::kInvalidHandle;
  return SeekDiskFile(file->get(), static_cast<off_t>(offset), SEEK_END, position);
}

DosError DosFiles::Close(DosHandle handle) {
  Fd* file = Slot(handle);
  if (file == nullptr) return DosError::kInvalidHandle;
  return CloseHost(*file);
}

DosError DosFiles::Delete(std::string_view dos_path) {
  std::string host_path;
  // A name this program listed deletes only the file it listed.
  if (DosError e = drives_.ResolveShown(dos_path, host_path); e != DosError::kNone) return e;
  if (DosError e = RefuseReadOnly(host_path); e != DosError::kNone) return e;
  if (trash_) {
    // DOS deletes no folder, and a rename would move one.
    struct stat st {};
    if (lstat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return DosError::kAccessDenied;
    int error = 0;
    switch (MoveToTrash(host_path, home_trash_, error)) {
      case TrashOutcome::kMoved: return DosError::kNone;
      case TrashOutcome::kFailed: return DosErrorFromErrno(error);
      case TrashOutcome::kNoTrash: break;
    }
  }
  if (unlink(host_path.c_str()) != 0) return DosErrorFromErrno(errno);
  return DosError::kNone;
}

DosError DosFiles::Rename(std::string_view old_path, std::string_view new_path) {
  std::string from;
  if (DosError e = drives_.Resolve(old_path, from); e != DosError::kNone) return e;
  std::string to;
  bool exists = false;
  if (DosError e = drives_.ResolveForCreate(new_path, to, exists); e != DosError::kNone) return e;
  // A device is no file to rename or to rename onto: DOS refuses it, and a
  // host rename would swap a device node (say /dev/null) for a plain file.
  if (NamesNullDevice(old_path) || NamesNullDevice(new_path) || IsDevice(from) || !IsPlainFileOrAbsent(to)) {
    return DosError::kAccessDenied;
  }
  if (DosError e = RefusedOnTheWay(to); e != DosError::kNone) return e;
  if (exists && to != from) {
    if (DosError e = RefuseReadOnly(to); e != DosError::kNone) return e;
    struct stat seen {};
    if (lstat(to.c_str(), &seen) == 0) {
      if (DosError e = RefusedInSharedFolder(to, seen); e != DosError::kNone) return e;
    }
  }
  if (rename(from.c_str(), to.c_str()) != 0) return DosErrorFromErrno(errno);
  // A work file renamed to its final name is the user's now.
  ForgetWork(from);
  ForgetWork(to);
  return DosError::kNone;
}

DosFiles::WorkFile* DosFiles::FindWork(const std::string& host_path) {
  for (WorkFile& w : work_files_) {
    if (w.host_path == host_path) return &w;
  }
  return nullptr;
}

void DosFiles::ForgetWork(const std::string& host_path) {
  for (auto it = work_files_.begin(); it != work_files_.end(); ++it) {
    if (it->host_path == host_path) {
      work_files_.erase(it);
      return;
    }
  }
}

DosError DosFiles::KeepWork(const std::string& host_path, Fd fd, bool temporary, DosHandle& handle) {
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return DosErrorFromErrno(errno);
  int second = fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
  if (second < 0) return DosErrorFromErrno(errno);
  Fd channel(second);
  if (DosError e = Install(std::move(channel), handle); e != DosError::kNone) return e;
  WorkFile w;
  w.host_path = host_path;
  w.device = st.st_dev;
  w.inode = st.st_ino;
  w.lock = std::move(fd);
  w.temporary = temporary;
  work_files_.push_back(std::move(w));
  return DosError::kNone;
}

DosError DosFiles::CreateNew(std::string_view dos_path, DosHandle& handle) {
  if (NamesNullDevice(dos_path)) return DosError::kFileExists;
  std::string host_path;
  bool exists = false;
  if (DosError e = drives_.ResolveForCreate(dos_path, host_path, exists); e != DosError::kNone) return e;
  if (exists) return DosError::kFileExists;
  if (DosError e = RefusedOnTheWay(host_path); e != DosError::kNone) return e;
  // O_EXCL fails on any entry of the name, a dangling link included.
  int fd = OpenRetrying(host_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) return DosErrorFromErrno(errno);
  Fd file(fd);
  if (TakeLock(fd) == Lock::kBusy) return DosError::kSharingViolation;
  DosError e = KeepWork(host_path, std::move(file), true, handle);
  if (e != DosError::kNone) unlink(host_path.c_str());
  return e;
}

DosError DosFiles::CreateTemporary(std::string_view dos_directory, DosHandle& handle, std::string& dos_path) {
  DosError e = DosError::kFileExists;
  for (int attempt = 0; attempt < kNameAttempts && e == DosError::kFileExists; ++attempt) {
    dos_path.assign(dos_directory).append("~").append(UpperAscii(UnforeseeableLetters(7, attempt))).append(".TMP");
    e = CreateNew(dos_path, handle);
  }
  return e;
}

DosError DosFiles::CreateWork(std::string_view dos_path, DosHandle& handle) {
  if (NamesNullDevice(dos_path)) return DosError::kAccessDenied;
  std::string host_path;
  bool exists = false;
  if (DosError e = drives_.ResolveForCreate(dos_path, host_path, exists); e != DosError::kNone) return e;
  if (DosError e = RefusedOnTheWay(host_path); e != DosError::kNone) return e;
  struct stat seen {};
  bool seen_ok = lstat(host_path.c_str(), &seen) == 0;
  if (WorkFile* w = FindWork(host_path)) {
    if (seen_ok && S_ISREG(seen.st_mode) && seen.st_dev == w->device && seen.st_ino == w->inode) {
      // Ours, still under its name: emptied through the open that holds the lock.
      if (ftruncate(w->lock.get(), 0) != 0) return DosErrorFromErrno(errno);
      if (lseek(w->lock.get(), 0, SEEK_SET) < 0) return DosErrorFromErrno(errno);
      int second = fcntl(w->lock.get(), F_DUPFD_CLOEXEC, 0);
      if (second < 0) return DosErrorFromErrno(errno);
      return Install(Fd(second), handle);
    }
    ForgetWork(host_path);  // deleted or replaced behind our back
  }
  if (!seen_ok) {
    int fd = OpenRetrying(host_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return DosErrorFromErrno(errno);
    if (fd >= 0) {
      Fd file(fd);
      if (TakeLock(fd) == Lock::kBusy) return DosError::kSharingViolation;
      DosError e = KeepWork(host_path, std::move(file), false, handle);
      if (e != DosError::kNone) unlink(host_path.c_str());
      return e;
    }
    if (lstat(host_path.c_str(), &seen) != 0) return DosErrorFromErrno(errno);
  }
  // A file this program did not make may be the user's own that happens to
  // have the name: never emptied. Links, devices, another user's file: 5.
  if (!MayTakeOver(seen)) return DosError::kAccessDenied;
  Fd file;
  if (DosError e = OpenSeenFile(host_path, O_RDONLY, seen, file); e != DosError::kNone) return e;
  return LockedElsewhere(file.get()) ? DosError::kSharingViolation : DosError::kFileExists;
}

DosError DosFiles::OpenWork(std::string_view dos_path, DosHandle& handle) {
  std::string host_path;
  if (DosError e = drives_.Resolve(dos_path, host_path); e != DosError::kNone) return e;
  struct stat seen {};
  if (lstat(host_path.c_str(), &seen) != 0) return DosErrorFromErrno(errno);
  Fd file;
  if (DosError e = OpenSeenFile(host_path, O_RDONLY, seen, file); e != DosError::kNone) return e;
  return Install(std::move(file), handle);
}

DosError DosFiles::DeleteWork(std::string_view dos_path, bool stale_too) {
  std::string host_path;
  if (DosError e = drives_.Resolve(dos_path, host_path); e != DosError::kNone) return e;
  struct stat seen {};
  if (lstat(host_path.c_str(), &seen) != 0) return DosErrorFromErrno(errno);
  if (WorkFile* w = FindWork(host_path)) {
    bool ours = seen.st_dev == w->device && seen.st_ino == w->inode;
    ForgetWork(host_path);
    if (ours) return unlink(host_path.c_str()) == 0 ? DosError::kNone : DosErrorFromErrno(errno);
  }
  if (!stale_too || !MayTakeOver(seen)) return DosError::kAccessDenied;
  Fd file;
  if (DosError e = OpenSeenFile(host_path, O_RDONLY, seen, file); e != DosError::kNone) return e;
  if (LockedElsewhere(file.get())) return DosError::kSharingViolation;
  return unlink(host_path.c_str()) == 0 ? DosError::kNone : DosErrorFromErrno(errno);
}

DosError DosFiles::ReplaceWhole(std::string_view dos_path, const std::uint8_t* bytes, std::size_t count) {
  if (NamesNullDevice(dos_path)) return DosError::kAccessDenied;
  std::string host_path;
  bool exists = false;
  if (DosError e = drives_.ResolveForCreate(dos_path, host_path, exists); e != DosError::kNone) return e;
  return ReplaceWholeFile(host_path, OtherLinks::kFollow, Durability::kSynced, [&](int fd) { return ReplaceError{WriteAll(fd, bytes, count, 0), {}}; }).code;
}

DosError ScopedDosHandle::Close() {
  if (!std::exchange(open_, false)) return DosError::kNone;
  return files_.Close(handle_);
}

DosFiles::~DosFiles() {
  for (WorkFile& w : work_files_) {
    struct stat st {};
    if (w.temporary && lstat(w.host_path.c_str(), &st) == 0 && st.st_dev == w.device && st.st_ino == w.inode) {
      unlink(w.host_path.c_str());
    }
  }
}

DosError DosFiles::GetAttributes(std::string_view dos_path, std::uint8_t& attributes) const {
  std::string host_path;
  if (DosError e = drives_.Resolve(dos_path, host_path); e != DosError::kNone) return e;
  return Drives::AttributesOf(host_path, attributes);
}

}  // namespace machine
