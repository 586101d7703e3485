// Host file steps that the DOS files and the whole-file replace share: opens
// retried on a signal, the open of a file seen a moment before, whole
// writes, the read-only rule, a path's folder.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/disk/dos_errors.h"
#include "machine/session/fd.h"

namespace machine {

// Closes a file now, with close(2)'s error as a DOS code.
DosError CloseHost(Fd& file);

// open(2), close-on-exec, retried when a signal interrupts it.
int OpenRetrying(const char* path, int flags, mode_t mode = 0);

inline bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens the regular file at `host_path` that `seen` (its lstat) describes:
// never through a last-name link, never blocking on a fifo, and only when it
// is still the same file.
DosError OpenSeenFile(const std::string& host_path, int flags, const struct stat& seen, Fd& file);

// All of `count` bytes at `at`; a write that takes nothing is a full disk.
DosError WriteAll(int fd, const std::uint8_t* bytes, std::size_t count, off_t at);

// The folder of a host path: "." for a bare name, "/" for one at the root.
std::string HostDirectoryOf(const std::string& host_path);

// Letters and digits no one can foresee (getrandom), for the names of
// temporary files: names planted in advance can then neither block a write
// nor receive it.
std::string UnforeseeableLetters(std::size_t count, int attempt);

// Tries of an unforeseeable name before a creation is given up: each fails
// only on a name that exists, which names planted in advance hit by chance.
constexpr int kNameAttempts = 100;

// DOS keeps a read-only file (or a directory) from being written or
// deleted, whoever asks, root too.
DosError RefuseReadOnly(const std::string& host_path);

}  // namespace machine
