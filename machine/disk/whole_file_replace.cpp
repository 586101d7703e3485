#include "machine/disk/whole_file_replace.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "machine/disk/host_files.h"
#include "machine/disk/shared_folders.h"
#include "machine/session/fd.h"

namespace machine {
namespace {

ReplaceError Refused(std::string why) { return {DosError::kAccessDenied, std::move(why)}; }

ReplaceError FromErrno(int e) { return {DosErrorFromErrno(e), std::strerror(e)}; }

// A few words for a failure that only a DOS code tells.
std::string WhyOf(DosError e) {
  switch (e) {
    case DosError::kNone: return {};
    case DosError::kAccessDenied: return "access denied";
    case DosError::kDiskFull: return "the disk is full";
    case DosError::kFileExists: return "no unforeseeable name beside it was free";
    case DosError::kPathNotFound: return "its folder is not there";
    case DosError::kFileNotFound: return "not found";
    default: return "the host refused it (DOS error " + std::to_string(Code(e)) + ")";
  }
}

ReplaceError FromCode(DosError e) { return {e, WhyOf(e)}; }

// A name beside the file to be replaced: ZANTMP and 12 unforeseeable
// letters, so that names planted in advance can neither block an export nor
// receive it.
std::string UnforeseeableName(const std::string& directory, int attempt) {
  return (directory == "/" ? "" : directory) + "/ZANTMP" + UnforeseeableLetters(12, attempt) + ".$$$";
}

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

// The old file's mode, and its owner and group as far as the user may set
// them (the owner first: a change of owner clears set-id bits). Only the
// mode must hold: a file the user cannot give its old mode is not put there.
ReplaceError TakeIdentity(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) != 0) (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  if (fchmod(fd, old.st_mode & 07777) != 0) return {DosErrorFromErrno(errno), std::string("its mode cannot be kept: ") + std::strerror(errno)};
  return {};
}

// The content read back from `from`, whole, over the old bytes of the same
// file: for a file whose links must stay or whose folder takes no new file.
ReplaceError RewriteInPlace(const std::string& host_path, const struct stat& old, int from) {
  struct stat content {};
  if (fstat(from, &content) != 0) return FromErrno(errno);
  const auto count = static_cast<unsigned long long>(content.st_size);
  struct statvfs vfs {};
  if (statvfs(host_path.c_str(), &vfs) == 0) {
    const unsigned long long held = static_cast<unsigned long long>(old.st_blocks) * 512;
    const unsigned long long free_bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    if (count > held && count - held + vfs.f_frsize > free_bytes) return FromCode(DosError::kDiskFull);
  }
  Fd file;
  if (DosError e = OpenSeenFile(host_path, O_WRONLY, old, file); e != DosError::kNone) return FromCode(e);
  std::vector<std::uint8_t> piece(1 << 16);
  for (unsigned long long at = 0; at < count;) {
    const ssize_t n = pread(from, piece.data(), piece.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? FromErrno(errno) : FromCode(DosError::kGeneralFailure);
    if (DosError e = WriteAll(file.get(), piece.data(), static_cast<std::size_t>(n), static_cast<off_t>(at));
        e != DosError::kNone) {
      return FromCode(e);
    }
    at += static_cast<unsigned long long>(n);
  }
  if (ftruncate(file.get(), static_cast<off_t>(count)) != 0 || fsync(file.get()) != 0) return FromErrno(errno);
  return FromCode(CloseHost(file));
}

ReplaceError InPlace(const std::string& host_path, const struct stat& old, const ContentWriter& write) {
  const int fd = memfd_create("zan-content", MFD_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  Fd content(fd);
  if (ReplaceError e = write(fd); e.failed()) return e;
  return RewriteInPlace(host_path, old, fd);
}

}  // namespace

ReplaceError ReplaceWholeFile(const std::string& path, OtherLinks links, Durability durability,
                              const ContentWriter& write) {
  std::string host_path = path;
  if (std::string link; PlantedLinkOnPath(host_path, link)) {
    return Refused(link + " is another user's link in a shared folder");
  }
  struct stat old {};
  const bool replacing = lstat(host_path.c_str(), &old) == 0;
  if (replacing && RefusedInSharedFolder(host_path, old) != DosError::kNone) {
    return Refused("another user's file, or one of two links, in a shared folder");
  }
  if (replacing && S_ISLNK(old.st_mode)) {
    // A link planted by someone else, or one that leads to someone else's
    // file or nowhere, is not followed.
    if (old.st_uid != geteuid()) return Refused("a link of another user");
    char* target = realpath(host_path.c_str(), nullptr);
    if (target == nullptr) return Refused("a link to nothing");
    host_path = target;
    std::free(target);
    if (lstat(host_path.c_str(), &old) != 0) return FromErrno(errno);
    if (old.st_uid != geteuid()) return Refused("a link to another user's file");
  }
  if (replacing) {
    if (S_ISDIR(old.st_mode)) return Refused("a folder");
    if (!S_ISREG(old.st_mode)) return Refused("not a regular file");
    if (RefuseReadOnly(host_path) != DosError::kNone) return Refused("read-only");
  }
  const std::string directory = HostDirectoryOf(host_path);
  Fd work;
  std::string work_path;
  const bool may_rewrite = links == OtherLinks::kFollow && replacing;
  bool in_place = may_rewrite && old.st_nlink > 1;
  if (!in_place) {
    // Made private first: the old file may be one only its owner can read.
    DosError e = MakeReplacementFile(directory, replacing ? 0600 : 0666, work, work_path);
    const int failure = errno;
    if (e == DosError::kAccessDenied && may_rewrite) {
      in_place = true;  // the folder takes no new file, the file itself is writable
    } else if (e == DosError::kAccessDenied) {
      return {e, "its folder takes no new file"};
    } else if (e != DosError::kNone) {
      return e == DosError::kFileExists ? FromCode(e) : ReplaceError{e, std::strerror(failure)};
    }
  }
  if (in_place) return InPlace(host_path, old, write);
  ReplaceError e = write(work.get());
  if (!e.failed() && replacing) e = TakeIdentity(work.get(), old);
  if (!e.failed() && durability == Durability::kSynced && fsync(work.get()) != 0) e = FromErrno(errno);
  if (!e.failed() && work_path.empty()) e = FromCode(NameReplacementFile(work.get(), directory, work_path));
  if (!e.failed()) e = FromCode(CloseHost(work));
  if (!e.failed() && rename(work_path.c_str(), host_path.c_str()) != 0) e = FromErrno(errno);
  if (e.failed() && !work_path.empty()) unlink(work_path.c_str());
  return e;
}

}  // namespace machine
