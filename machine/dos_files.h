// DOS file handles on host files: create, open, read, write, close, delete,
// rename and attributes, each answering with a DOS error code.
//
// Handles are numbered as DOS numbers them for a program: 0 to 4 belong to
// the standard devices (not served here), 5 to 19 to the files it opens, 20
// at a time as with FILES=20. Host descriptors are close-on-exec.
//
// The name NUL (with any extension, in any directory) is the null device,
// as on DOS, so "COPY X NUL" and the like write into nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "machine/dos_errors.h"
#include "machine/drives.h"

namespace machine {

// A host file descriptor, closed when its owner goes. Move-only.
class HostFile {
 public:
  HostFile() = default;
  explicit HostFile(int fd) : fd_(fd) {}
  HostFile(HostFile&& other) noexcept : fd_(other.Release()) {}
  HostFile& operator=(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile();

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int Release();
  // Closes now; the error of close(2) as a DOS code.
  DosError Close();

 private:
  int fd_ = -1;
};

enum class AccessMode : std::uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };  // INT 21h 3Dh, AL

using DosHandle = std::uint16_t;

class DosFiles {
 public:
  static constexpr DosHandle kFirstHandle = 5;
  static constexpr DosHandle kHandles = 20;

  // The drives must outlive the handle table.
  explicit DosFiles(Drives& drives) : drives_(drives) {}
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // INT 21h 3Ch: creates the file, or empties the existing one that the name
  // matches in any case or by its alias. A new file gets the name in capitals.
  DosError Create(std::string_view dos_path, DosHandle& handle);
  // INT 21h 3Dh.
  DosError Open(std::string_view dos_path, AccessMode mode, DosHandle& handle);
  // INT 21h 3Fh: up to `count` bytes; fewer only at the end of the file.
  DosError Read(DosHandle handle, std::uint8_t* buffer, std::size_t count, std::size_t& done);
  // INT 21h 40h: a full disk shows as fewer bytes written, not as an error.
  DosError Write(DosHandle handle, const std::uint8_t* bytes, std::size_t count, std::size_t& done);
  // INT 21h 3Eh.
  DosError Close(DosHandle handle);
  // INT 21h 41h: read-only files and directories are refused (5).
  DosError Delete(std::string_view dos_path);
  // INT 21h 56h; an existing destination is replaced.
  DosError Rename(std::string_view old_path, std::string_view new_path);
  // INT 21h 43h 00h.
  DosError GetAttributes(std::string_view dos_path, std::uint8_t& attributes) const;

  bool IsOpen(DosHandle handle) const { return Slot(handle) != nullptr; }

 private:
  HostFile* Slot(DosHandle handle);
  const HostFile* Slot(DosHandle handle) const;
  DosError Install(HostFile file, DosHandle& handle);

  Drives& drives_;
  std::array<HostFile, kHandles> files_;
};

}  // namespace machine
