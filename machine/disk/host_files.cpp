/*
 * Wraps POSIX file calls for code that works in DOS terms: failures come back as DosError values,
 * except that OpenRetrying leaves the plain descriptor and errno to its caller. OpenSeenFile
 * builds on OpenRetrying, and the caller must have taken the file's stat beforehand. No state is
 * kept between calls.
 */
#include "machine/disk/host_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

#include "machine/disk/drives.h"

namespace machine {

DosError CloseHost(Fd& file) {
  int e = file.Close();
  return e == 0 ? DosError::kNone : DosErrorFromErrno(e);
}

// Gives at most 12 letters, the size of the buffer, however many are asked for.
std::string UnforeseeableLetters(std::size_t count, int attempt) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uint8_t random[12] = {};
  count = std::min(count, sizeof random);
  if (getrandom(random, count, 0) != static_cast<ssize_t>(count)) {
    const auto t = static_cast<std::uint64_t>(clock()) ^ static_cast<std::uint64_t>(getpid()) << 20;
    // Adding `attempt` makes a retry within the same clock tick give other letters.
    for (std::size_t i = 0; i < count; ++i) random[i] ^= static_cast<std::uint8_t>(t >> (i % 8 * 8)) + attempt;
  }
  std::string letters;
  for (std::size_t i = 0; i < count; ++i) letters.push_back(kLetters[random[i] % (sizeof kLetters - 1)]);
  return letters;
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

DosError OpenSeenFile(const std::string& host_path, int flags, const struct stat& seen, Fd& file) {
  if (!S_ISREG(seen.st_mode)) return DosError::kAccessDenied;
  int fd = OpenRetrying(host_path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ELOOP ? DosError::kAccessDenied : DosErrorFromErrno(errno);
  Fd opened(fd);
  // The path may have changed hands since `seen` was taken, so the check is made on the open
  // descriptor; `file` is assigned only once it passes.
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
    // After a short write the rest follows on: 4 of 10 bytes taken leaves 6 for `at` + 4.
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

DosError RefuseReadOnly(const std::string& host_path) {
  std::uint8_t attributes = 0;
  // Attributes that can't be read refuse nothing, so kNone doesn't prove that the file exists.
  if (Drives::AttributesOf(host_path, attributes) != DosError::kNone) return DosError::kNone;
  if ((attributes & (kDosReadOnly | kDosDirectory)) != 0) return DosError::kAccessDenied;
  return DosError::kNone;
}

}  // namespace machine
