/*
 * Translates host errno values into DOS error codes by a linear search of a constant table,
 * keeping no state between calls.
 */
#include "machine/disk/dos_errors.h"

#include <cerrno>
#include <cstddef>

namespace machine {
namespace {

struct ErrnoRow {
  int errno_value;
  DosError dos;
};

// Callers act on some of these codes: DosFiles::Write reports kDiskFull as success with a short
// count, so EDQUOT and EFBIG end that way too, and ReplaceWhole answers kAccessDenied from a new
// file by rewriting the old one in place.
constexpr ErrnoRow kErrnoTable[] = {
    // errno        DOS code
    {ENOENT,        DosError::kFileNotFound},
    {ENOTDIR,       DosError::kPathNotFound},   // a file where a directory was named
    {ENAMETOOLONG,  DosError::kPathNotFound},
    {ELOOP,         DosError::kPathNotFound},
    {EMFILE,        DosError::kTooManyOpenFiles},
    {ENFILE,        DosError::kTooManyOpenFiles},
    {EACCES,        DosError::kAccessDenied},
    {EPERM,         DosError::kAccessDenied},
    {EROFS,         DosError::kAccessDenied},
    {EISDIR,        DosError::kAccessDenied},   // DOS refuses to open a directory as a file
    {ENOTEMPTY,     DosError::kAccessDenied},
    {EEXIST,        DosError::kFileExists},
    {EBADF,         DosError::kInvalidHandle},
    {ENOMEM,        DosError::kInsufficientMemory},
    {EINVAL,        DosError::kInvalidAccess},
    {EXDEV,         DosError::kNotSameDevice},
    {EBUSY,         DosError::kSharingViolation},
    {ETXTBSY,       DosError::kSharingViolation},
    {ENOSPC,        DosError::kDiskFull},
    {EDQUOT,        DosError::kDiskFull},
    {EFBIG,         DosError::kDiskFull},
};

}  // namespace

DosError DosErrorFromErrno(int errno_value) {
  for (const ErrnoRow& row : kErrnoTable) {
    if (row.errno_value == errno_value) return row.dos;
  }
  // Zero has no row either and would end here as 31, not kNone, so callers test for success first,
  // as CloseHost does.
  return DosError::kGeneralFailure;
}

}  // namespace machine
