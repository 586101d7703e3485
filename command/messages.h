// The messages of the command interpreter, word for word as MS-DOS 6's
// COMMAND.COM prints them. Each is written with CR LF after it.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/dos_disk.h"

namespace command {

inline constexpr std::string_view kBadCommand = kBadCommandOrFileName;  // as DOS says it for a program
inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kPathNotFound = "Path not found";
inline constexpr std::string_view kAccessDenied = "Access denied";
inline constexpr std::string_view kInvalidDrive = "Invalid drive specification";
inline constexpr std::string_view kInvalidName = "Invalid filename or file not found";
inline constexpr std::string_view kRequiredParameterMissing = "Required parameter missing";
inline constexpr std::string_view kTooManyParameters = "Too many parameters";
inline constexpr std::string_view kCopiedOntoItself = "File cannot be copied onto itself";
inline constexpr std::string_view kFileCreationError = "File creation error";
inline constexpr std::string_view kInsufficientDiskSpace = "Insufficient disk space";
inline constexpr std::string_view kOneFileCopied = "        1 file(s) copied";
inline constexpr std::string_view kNoFileCopied = "        0 file(s) copied";
inline constexpr std::string_view kEchoIsOn = "ECHO is on";
inline constexpr std::string_view kEchoIsOff = "ECHO is off";

inline constexpr std::string_view kWriteFault = "Write fault error writing device";

// A read that failed, as DOS's critical-error handler names it. No one is
// asked "Abort, Retry, Fail?" here: the read fails, as after Fail.
inline std::string ReadFaultMessage(char drive) {
  return std::string("Read fault error reading drive ").append(1, drive);
}

// A batch line longer than DOS's buffer, which is not run (DOS would run
// its first 127 bytes): the batch stops there.
inline std::string LineTooLongMessage(std::string_view batch, unsigned line) {
  return std::string(" *LINE TOO LONG* in ").append(batch).append(", line ").append(std::to_string(line)).append(
      ": not run");
}

// The message for a write that failed.
constexpr std::string_view WriteFailureMessage(DosError e) {
  switch (e) {
    case DosError::kDiskFull: return kInsufficientDiskSpace;
    case DosError::kAccessDenied: return kAccessDenied;
    default: return kWriteFault;
  }
}

// The message for a DOS error of a file command.
constexpr std::string_view MessageFor(DosError e) {
  switch (e) {
    case DosError::kFileNotFound: return kFileNotFound;
    case DosError::kPathNotFound: return kPathNotFound;
    case DosError::kAccessDenied: return kAccessDenied;
    case DosError::kInvalidDrive: return kInvalidDrive;
    case DosError::kDiskFull: return kInsufficientDiskSpace;
    default: return kFileNotFound;
  }
}

}  // namespace command
