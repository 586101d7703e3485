// DOS error codes, and the one place where a host errno becomes one.
#pragma once

#include <cstdint>

namespace machine {

// The codes a DOS program sees in AX after a failed INT 21h call.
enum class DosError : std::uint8_t {
  kNone = 0,
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInsufficientMemory = 8,
  kInvalidAccess = 12,
  kInvalidDrive = 15,
  kNotSameDevice = 17,
  kNoMoreFiles = 18,
  kGeneralFailure = 31,
  kSharingViolation = 32,
  kDiskFull = 39,
  kFileExists = 80,
  // No DOS code: a break came while a read or a write waited. The platform
  // routine that called takes the break, and no program sees this value.
  kInterrupted = 240,
};

constexpr std::uint8_t Code(DosError e) { return static_cast<std::uint8_t>(e); }

// The code a DOS program would see for a failed host call (errno); an errno
// without a closer meaning is a general failure.
DosError DosErrorFromErrno(int errno_value);

}  // namespace machine
