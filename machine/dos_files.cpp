/*
 * Serves DOS file calls from a table of host descriptors that is indexed by the DOS handle itself.
 * Create and Open turn the DOS path into a host path through the drives, check its attributes,
 * open a descriptor and let Install put it in a free slot; Read, Write and Close find it again
 * through Slot. Delete, Rename and GetAttributes work on paths alone and leave the table
 * untouched. Create and Open test for NUL first, so that name needs no drive lookup.
 */
#include "machine/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "machine/short_names.h"

namespace machine {
namespace {

constexpr const char* kNullDevice = "/dev/null";

// NUL, NUL.TXT, C:\ANY\NUL: the null device, as DOS's device names work in
// every directory and with every extension.
bool NamesNullDevice(std::string_view dos_path) {
  DosPath path;
  // A path that does not parse is not the null device; the caller's own drive lookup reports what
  // is wrong with it.
  if (ParseDosPath(dos_path, Wildcards::kRefused, path) != DosError::kNone || !path.NamesEntry()) return false;
  std::string_view name = path.names.back();
  return EqualIgnoringCase(name.substr(0, name.find('.')), "NUL");
}

bool IsDirectory(const std::string& host_path) {
  struct stat st {};
  return stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// DOS keeps a read-only file from being written or deleted, whoever asks.
DosError RefuseReadOnly(const std::string& host_path) {
  std::uint8_t attributes = 0;
  // A path that cannot be examined is let through, so that the host call made next reports the
  // real error.
  if (Drives::AttributesOf(host_path, attributes) != DosError::kNone) return DosError::kNone;
  if ((attributes & (kDosReadOnly | kDosDirectory)) != 0) return DosError::kAccessDenied;
  return DosError::kNone;
}

// True for a regular file, a link to one, or nothing at all.
bool IsPlainFileOrAbsent(const std::string& host_path) {
  struct stat st {};
  if (lstat(host_path.c_str(), &st) != 0) return true;
  // For a link, stat overwrites st with the target, which the last line then judges. A link whose
  // target is gone counts as absent.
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

}  // namespace

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

HostFile::~HostFile() { Close(); }

int HostFile::Release() { return std::exchange(fd_, -1); }

DosError HostFile::Close() {
  if (fd_ < 0) return DosError::kNone;
  // Linux closes the descriptor even when close reports an error, so it is
  // never closed twice.
  int r = close(std::exchange(fd_, -1));
  return r == 0 || errno == EINTR ? DosError::kNone : DosErrorFromErrno(errno);
}

HostFile* DosFiles::Slot(DosHandle handle) {
  // Handles 0 to 4, handles from 20 up and closed ones all give null. The range must be tested
  // before files_ is indexed.
  if (handle < kFirstHandle || handle >= kHandles || !files_[handle].ok()) return nullptr;
  return &files_[handle];
}

const HostFile* DosFiles::Slot(DosHandle handle) const {
  if (handle < kFirstHandle || handle >= kHandles || !files_[handle].ok()) return nullptr;
  return &files_[handle];
}

// Takes the lowest free handle: with 5, 6 and 7 open, closing 6 makes 6 the next one given out.
// When all 15 slots are taken, the by-value parameter closes the descriptor on return and handle
// is left alone.
DosError DosFiles::Install(HostFile file, DosHandle& handle) {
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
    return Install(HostFile(fd), handle);
  }
  std::string host_path;
  bool exists = false;
  if (DosError e = drives_.ResolveForCreate(dos_path, host_path, exists); e != DosError::kNone) return e;
  if (exists) {
    // Tested here because root could empty a file whose write bits are off, and the host open
    // would not object.
    if (DosError e = RefuseReadOnly(host_path); e != DosError::kNone) return e;
  }
  int fd = OpenRetrying(host_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return DosErrorFromErrno(errno);
  HostFile file(fd);
  return Install(std::move(file), handle);
}

DosError DosFiles::Open(std::string_view dos_path, AccessMode mode, DosHandle& handle) {
  int flags = mode == AccessMode::kRead ? O_RDONLY : mode == AccessMode::kWrite ? O_WRONLY : O_RDWR;
  if (NamesNullDevice(dos_path)) {
    int fd = OpenRetrying(kNullDevice, flags);
    if (fd < 0) return DosErrorFromErrno(errno);
    return Install(HostFile(fd), handle);
  }
  std::string host_path;
  if (DosError e = drives_.Resolve(dos_path, host_path); e != DosError::kNone) return e;
  // The host would let a directory be opened for reading, so it is refused before the open.
  if (IsDirectory(host_path)) return DosError::kAccessDenied;
  if (mode != AccessMode::kRead) {
    if (DosError e = RefuseReadOnly(host_path); e != DosError::kNone) return e;
  }
  // O_NONBLOCK keeps a fifo from hanging the open; it is cleared at once.
  int fd = OpenRetrying(host_path.c_str(), flags | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return DosErrorFromErrno(errno);
  HostFile file(fd);
  // Later reads and writes expect to block, so the flag must not stay on the descriptor.
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return Install(std::move(file), handle);
}

DosError DosFiles::Read(DosHandle handle, std::uint8_t* buffer, std::size_t count, std::size_t& done) {
  done = 0;
  HostFile* file = Slot(handle);
  if (file == nullptr) return DosError::kInvalidHandle;
  // One host read may return less than asked, as from a pipe, so it goes on until count is met or
  // read gives 0. With 60 bytes left and a count of 100, the second read returns 0 and done is 60.
  while (done < count) {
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
  HostFile* file = Slot(handle);
  if (file == nullptr) return DosError::kInvalidHandle;
  // done grows with each partial write, so when the disk fills up the caller sees the shortfall by
  // comparing done with count.
  while (done < count) {
    ssize_t n = write(file->get(), bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      DosError e = DosErrorFromErrno(errno);
      // DOS tells a full disk by the count alone.
      return e == DosError::kDiskFull ? DosError::kNone : e;
    }
    done += static_cast<std::size_t>(n);
  }
  return DosError::kNone;
}

DosError DosFiles::Close(DosHandle handle) {
  HostFile* file = Slot(handle);
  if (file == nullptr) return DosError::kInvalidHandle;
  // The slot is emptied even when the host reports an error, so a second close of the same handle
  // gives kInvalidHandle.
  return file->Close();
}

DosError DosFiles::Delete(std::string_view dos_path) {
  std::string host_path;
  if (DosError e = drives_.Resolve(dos_path, host_path); e != DosError::kNone) return e;
  if (DosError e = RefuseReadOnly(host_path); e != DosError::kNone) return e;
  // The check above follows a link to its target, but unlink removes the link itself.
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
  // Both names can lead to one host file, as when only the case differs and Sunset.ans is renamed
  // to SUNSET.ANS. Nothing is replaced then, so its read-only bit does not matter.
  if (exists && to != from) {
    if (DosError e = RefuseReadOnly(to); e != DosError::kNone) return e;
  }
  if (rename(from.c_str(), to.c_str()) != 0) return DosErrorFromErrno(errno);
  return DosError::kNone;
}

DosError DosFiles::GetAttributes(std::string_view dos_path, std::uint8_t& attributes) const {
  std::string host_path;
  if (DosError e = drives_.Resolve(dos_path, host_path); e != DosError::kNone) return e;
  return Drives::AttributesOf(host_path, attributes);
}

}  // namespace machine
