#include "machine/disk/dos_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

#include "machine/disk/short_names.h"
#include "machine/terminal/pc_signals.h"

namespace machine {
namespace {

// Closes a file now, with close(2)'s error as a DOS code.
DosError CloseHost(Fd& file) {
  int e = file.Close();
  return e == 0 ? DosError::kNone : DosErrorFromErrno(e);
}

constexpr const char* kNullDevice = "/dev/null";

bool IsDirectory(const std::string& host_path) {
  struct stat st {};
  return stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// DOS keeps a read-only file from being written or deleted, whoever asks.
DosError RefuseReadOnly(const std::string& host_path) {
  std::uint8_t attributes = 0;
  if (Drives::AttributesOf(host_path, attributes) != DosError::kNone) return DosError::kNone;
  if ((attributes & (kDosReadOnly | kDosDirectory)) != 0) return DosError::kAccessDenied;
  return DosError::kNone;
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

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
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

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A stale work file that this program may take over or delete: a regular
// file of the user the program runs as, writable, with no second link (a
// planted hard link to another file of the user must not be emptied).
bool MayTakeOver(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 && (st.st_mode & S_IWUSR) != 0;
}

// Opens the regular file at `host_path` that `seen` (its lstat) describes:
// never through a last-name link, never blocking on a fifo, and only when it
// is still the same file.
DosError OpenSeenFile(const std::string& host_path, int flags, const struct stat& seen, Fd& file) {
  if (!S_ISREG(seen.st_mode)) return DosError::kAccessDenied;
  int fd = OpenRetrying(host_path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ELOOP ? DosError::kAccessDenied : DosErrorFromErrno(errno);
  Fd opened(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) return DosErrorFromErrno(errno);
  if (!S_ISREG(st.st_mode) || !SameFile(st, seen)) return DosError::kAccessDenied;
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  file = std::move(opened);
  return DosError::kNone;
}

DosError WriteAll(int fd, const std::uint8_t* bytes, std::size_t count, off_t at) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = pwrite(fd, bytes + done, count - done, at + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno);
    }
    if (n == 0) return DosError::kDiskFull;
    done += static_cast<std::size_t>(n);
  }
  return DosError::kNone;
}

std::string HostDirectoryOf(const std::string& host_path) {
  std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host_path.substr(0, slash);
}

// A name beside the file to be replaced that no one can foresee: ZANTMP and
// 12 random letters, so that names planted in advance can neither block an
// export nor receive it.
std::string UnforeseeableName(const std::string& directory, int attempt) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uint8_t random[12] = {};
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    const auto t = static_cast<std::uint64_t>(clock()) ^ static_cast<std::uint64_t>(getpid()) << 20;
    for (std::size_t i = 0; i < sizeof random; ++i) random[i] ^= static_cast<std::uint8_t>(t >> (i % 8 * 8)) + attempt;
  }
  std::string name = "ZANTMP";
  for (std::uint8_t r : random) name.push_back(kLetters[r % (sizeof kLetters - 1)]);
  return (directory == "/" ? "" : directory) + "/" + name + ".$$$";
}

constexpr int kNameAttempts = 100;

// A new file beside the one to be replaced. Where the file system allows,
// it has no name until it is whole (O_TMPFILE; `path` stays empty), so that
// an end half-way leaves nothing behind; else it is made exclusively under
// an unforeseeable name.
DosError MakeReplacementFile(const std::string& directory, mode_t mode, Fd& file, std::string& path) {
  path.clear();
  int fd = OpenRetrying(directory.c_str(), O_TMPFILE | O_WRONLY, mode);
  if (fd >= 0) {
    file = Fd(fd);
    return DosError::kNone;
  }
  if (errno == EACCES || errno == EPERM || errno == EROFS) return DosErrorFromErrno(errno);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    path = UnforeseeableName(directory, attempt);
    fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (fd >= 0) {
      file = Fd(fd);
      return DosError::kNone;
    }
    if (errno != EEXIST) return DosErrorFromErrno(errno);
  }
  path.clear();
  return DosError::kFileExists;
}

// Gives a finished nameless replacement file an unforeseeable name beside
// the old one, to be renamed over it.
DosError NameReplacementFile(int fd, const std::string& directory, std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    path = UnforeseeableName(directory, attempt);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return DosError::kNone;
    // Without /proc, a process that may follow any descriptor links it itself.
    if (errno == ENOENT && linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return DosError::kNone;
    if (errno != EEXIST) break;
  }
  path.clear();
  return errno == EEXIST ? DosError::kFileExists : DosErrorFromErrno(errno);
}

// A folder where the host's protections against planted files matter: sticky,
// and writable by group or others (a shared folder such as /tmp).
bool IsSharedFolder(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool OursOrTheFoldersOwners(const struct stat& entry, const struct stat& folder) {
  return entry.st_uid == geteuid() || entry.st_uid == folder.st_uid;
}

// What a shared folder's entry may be written as, whatever the host sets
// for its own protections: a regular file or a fifo of this user or of the
// folder's owner with a single link (protected_regular=2, protected_fifos=2,
// and no second link of someone's file), and a link only one of them made
// (protected_symlinks=1). `entry` is the entry's lstat; a link's target is
// judged by the folder it is in. Outside shared folders: no refusal here.
DosError RefusedInSharedFolder(const std::string& host_path, const struct stat& entry, int depth = 0) {
  struct stat folder {};
  if (stat(HostDirectoryOf(host_path).c_str(), &folder) != 0 || !IsSharedFolder(folder)) {
    if (!S_ISLNK(entry.st_mode) || depth > 8) return DosError::kNone;
  } else if (!OursOrTheFoldersOwners(entry, folder)) {
    return DosError::kAccessDenied;
  } else if (S_ISREG(entry.st_mode) && entry.st_nlink > 1) {
    return DosError::kAccessDenied;
  }
  if (!S_ISLNK(entry.st_mode)) return DosError::kNone;
  char* target = realpath(host_path.c_str(), nullptr);
  if (target == nullptr) return DosError::kNone;  // dangling: judged when something is made there
  std::string resolved = target;
  std::free(target);
  struct stat seen {};
  if (lstat(resolved.c_str(), &seen) != 0) return DosError::kNone;
  return RefusedInSharedFolder(resolved, seen, depth + 1);
}

// The old file's mode, and its owner and group as far as the user may set
// them (the owner first: a change of owner clears set-id bits).
void TakeIdentity(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) != 0) (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  (void)!fchmod(fd, old.st_mode & 07777);
}

// The finished content over the old bytes of the same file, for a file whose
// links must stay or whose directory takes no new file.
DosError RewriteInPlace(const std::string& host_path, const struct stat& old, const std::uint8_t* bytes,
                        std::size_t count) {
  struct statvfs vfs {};
  if (statvfs(host_path.c_str(), &vfs) == 0) {
    const unsigned long long held = static_cast<unsigned long long>(old.st_blocks) * 512;
    const unsigned long long free_bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    if (count > held && count - held + vfs.f_frsize > free_bytes) return DosError::kDiskFull;
  }
  Fd file;
  if (DosError e = OpenSeenFile(host_path, O_WRONLY, old, file); e != DosError::kNone) return e;
  if (DosError e = WriteAll(file.get(), bytes, count, 0); e != DosError::kNone) return e;
  if (ftruncate(file.get(), static_cast<off_t>(count)) != 0 || fsync(file.get()) != 0) return DosErrorFromErrno(errno);
  return CloseHost(file);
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
  if (NamesNullDevice(dos_path)) {
    int fd = OpenRetrying(kNullDevice, flags);
    if (fd < 0) return DosErrorFromErrno(errno);
    return Install(Fd(fd), handle);
  }
  std::string host_path;
  if (DosError e = drives_.Resolve(dos_path, host_path); e != DosError::kNone) return e;
  if (IsDirectory(host_path)) return DosError::kAccessDenied;
  if (mode != AccessMode::kRead) {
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
  // O_EXCL fails on any entry of the name, a dangling link included.
  int fd = OpenRetrying(host_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) return DosErrorFromErrno(errno);
  Fd file(fd);
  if (TakeLock(fd) == Lock::kBusy) return DosError::kSharingViolation;
  DosError e = KeepWork(host_path, std::move(file), true, handle);
  if (e != DosError::kNone) unlink(host_path.c_str());
  return e;
}

DosError DosFiles::CreateWork(std::string_view dos_path, DosHandle& handle) {
  if (NamesNullDevice(dos_path)) return DosError::kAccessDenied;
  std::string host_path;
  bool exists = false;
  if (DosError e = drives_.ResolveForCreate(dos_path, host_path, exists); e != DosError::kNone) return e;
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
  struct stat old {};
  bool replacing = lstat(host_path.c_str(), &old) == 0;
  if (replacing) {
    if (DosError e = RefusedInSharedFolder(host_path, old); e != DosError::kNone) return e;
  }
  if (replacing && S_ISLNK(old.st_mode)) {
    // A link planted by someone else, or one that leads to someone else's
    // file or nowhere, is not followed.
    if (old.st_uid != geteuid()) return DosError::kAccessDenied;
    char* target = realpath(host_path.c_str(), nullptr);
    if (target == nullptr) return DosError::kAccessDenied;
    host_path = target;
    std::free(target);
    if (lstat(host_path.c_str(), &old) != 0 || old.st_uid != geteuid()) return DosError::kAccessDenied;
  }
  if (replacing) {
    if (!S_ISREG(old.st_mode)) return DosError::kAccessDenied;
    if (DosError e = RefuseReadOnly(host_path); e != DosError::kNone) return e;
  }
  Fd work;
  std::string work_path;
  bool in_place = replacing && old.st_nlink > 1;
  if (!in_place) {
    // Made private first: the old file may be one only its owner can read.
    DosError e = MakeReplacementFile(HostDirectoryOf(host_path), replacing ? 0600 : 0666, work, work_path);
    if (e == DosError::kAccessDenied && replacing) {
      in_place = true;  // the directory takes no new file, the file itself is writable
    } else if (e != DosError::kNone) {
      return e;
    }
  }
  if (in_place) return RewriteInPlace(host_path, old, bytes, count);
  DosError e = WriteAll(work.get(), bytes, count, 0);
  if (e == DosError::kNone && replacing) TakeIdentity(work.get(), old);
  if (e == DosError::kNone && fsync(work.get()) != 0) e = DosErrorFromErrno(errno);
  if (e == DosError::kNone && work_path.empty()) e = NameReplacementFile(work.get(), HostDirectoryOf(host_path), work_path);
  if (e == DosError::kNone) e = CloseHost(work);
  if (e == DosError::kNone && rename(work_path.c_str(), host_path.c_str()) != 0) e = DosErrorFromErrno(errno);
  if (e != DosError::kNone && !work_path.empty()) unlink(work_path.c_str());
  return e;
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
