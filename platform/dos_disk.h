// The command interpreter's one way to the PC's drives and files: DOS
// handles (INT 21h 3Ch to 5Bh) and the host paths that DOS names stand for.
// Narrow on purpose: the program names no machine type, and the PC's
// drives and file table stay the PC's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "machine/disk/dos_files.h"
#include "machine/disk/short_names.h"

using DosError = machine::DosError;
using DosHandle = machine::DosHandle;
using AccessMode = machine::AccessMode;
// A handle closed when its owner goes (DosDisk::Own).
using ScopedDosHandle = machine::ScopedDosHandle;
inline constexpr std::uint8_t kDosDirectory = machine::kDosDirectory;

class DosDisk {
 public:
  // The drives and files of this program's PC (after StartProgram).
  DosDisk();
  DosDisk(const DosDisk&) = delete;
  DosDisk& operator=(const DosDisk&) = delete;

  // Files by handle: create (3Ch), create new (5Bh: 80 when the name is
  // taken; the file is temporary until renamed), open (3Dh), read (3Fh),
  // write (40h: a full disk is a short count), close (3Eh), the file
  // pointer from the start or the end (42h), attributes (43h), rename
  // (56h), and the deletion of a file this program made.
  DosError Create(std::string_view name, DosHandle& handle);
  DosError CreateNew(std::string_view name, DosHandle& handle);
  // A new temporary file under a name no one can foresee, in the DOS
  // directory given ("" or ending in a separator or ':'): its DOS path.
  DosError CreateTemporary(std::string_view directory, DosHandle& handle, std::string& name);
  DosError Open(std::string_view name, AccessMode mode, DosHandle& handle);
  DosError Read(DosHandle handle, std::uint8_t* buffer, std::size_t count, std::size_t& done);
  DosError Write(DosHandle handle, const std::uint8_t* bytes, std::size_t count, std::size_t& done);
  DosError Close(DosHandle handle);
  DosError Seek(DosHandle handle, std::uint64_t offset);
  DosError SeekFromEnd(DosHandle handle, std::int64_t offset, std::uint64_t& position);
  DosError GetAttributes(std::string_view name, std::uint8_t& attributes) const;
  DosError Rename(std::string_view old_name, std::string_view new_name);
  DosError DeleteWork(std::string_view name);
  ScopedDosHandle Own(DosHandle handle);
  // TYPE's file: its artist's record kept for the session, its iCE colours
  // followed when ZAN_SAUCE asks. The bytes of the file TYPE types: when the
  // record is followed, the picture before it; else all.
  std::uint64_t KeepRecordOf(DosHandle handle);
  // Why the last pack member opened could not be read, in words; empty
  // when it could, or was no member.
  const std::string& PackRefusal() const;

  // Names: the host path of an existing file, where a file of that name is
  // or would be made, a host file's DOS attributes, the DOS path the
  // session shows for a host path, and the null device (NUL in any folder).
  DosError Resolve(std::string_view name, std::string& host_path);
  DosError ResolveForCreate(std::string_view name, std::string& host_path, bool& exists);
  static DosError AttributesOf(const std::string& host_path, std::uint8_t& attributes);
  // Two host paths of one file (COPY onto itself).
  static bool SameFile(const std::string& host_a, const std::string& host_b);
  // The file `name` takes the execute bits of the host file `from` (a
  // copied program stays a program); false when the host refuses.
  bool KeepExecuteBits(const std::string& from, std::string_view name);
  std::string DosPathOf(std::string_view host_path);
  // The drive letter a DOS path names, or the current drive's.
  char DriveOf(std::string_view name);
  static bool NamesNullDevice(std::string_view name);
  // Names from a host command line: a host file's exact name first.
  void PreferExactHostNames();
  // While on, a new file takes its name as given, not in capitals.
  void MakeNewNamesAsGiven(bool on);
  // A DOS path for exactly the host file a shell word names, whatever its
  // bytes (or with `to_make`, the file of that name to be made).
  DosError DosPathOfHostFile(std::string_view host_path, bool to_make, std::string& dos_path);

 private:
  machine::Drives& drives_;
  machine::DosFiles& files_;
};

// Upper case of the ASCII letters, every other byte kept.
using machine::UpperAscii;
// A name DOS takes as a device (NUL, CON, AUX, PRN, COM1-9, LPT1-9).
using machine::IsDeviceName;
