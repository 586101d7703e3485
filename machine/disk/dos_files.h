// DOS file handles on host files: create, open, read, write, close, delete,
// rename and attributes, each answering with a DOS error code.
//
// Handles are numbered as DOS numbers them for a program: 0 to 4 belong to
// the standard devices (not served here), 5 to 19 to the files it opens, 20
// at a time as with FILES=20. Host descriptors are close-on-exec.
//
// The name NUL (with any extension, in any directory: NamesNullDevice) is
// the null device, as on DOS, so "COPY X NUL" and the like write into nothing.
//
// In a shared folder (sticky, writable by group or others, as /tmp), what a
// program writes, creates, opens for writing or renames onto is never a
// file of a user other than this one or the folder's owner, never a file
// with a second link, and never reached through such a user's link met
// anywhere on its path (5), whatever the host's own protections of such
// folders are set to (machine/disk/shared_folders.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "machine/disk/dos_errors.h"
#include "machine/disk/drives.h"
#include "machine/session/fd.h"

namespace machine {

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
  // A signal that interrupts a read or a write goes unseen unless it is a
  // break: then the call stops and answers kInterrupted, with `done` bytes
  // moved, instead of waiting on a pipe.
  DosError Read(DosHandle handle, std::uint8_t* buffer, std::size_t count, std::size_t& done);
  // INT 21h 40h: a full disk (or a file that takes no byte) shows as fewer
  // bytes written, not as an error.
  DosError Write(DosHandle handle, const std::uint8_t* bytes, std::size_t count, std::size_t& done);
  // INT 21h 3Eh.
  DosError Close(DosHandle handle);
  // INT 21h 41h: read-only files and directories are refused (5); a name
  // this program's search showed deletes only the file it showed (2 once
  // another file has come under it). With the trash on, the file goes to
  // the host's trash, or is deleted where no trash can be made.
  DosError Delete(std::string_view dos_path);
  // Off by default: DOS deleted for good.
  // ALT-K's file to the trash (`home_trash`, Settings::home_trash, or its
  // filesystem's own), or deleted outright.
  void MoveDeletesToTrash(bool on, std::string home_trash = {}) {
    trash_ = on;
    home_trash_ = std::move(home_trash);
  }
  // INT 21h 56h; an existing destination is replaced.
  DosError Rename(std::string_view old_path, std::string_view new_path);
  // INT 21h 43h 00h.
  DosError GetAttributes(std::string_view dos_path, std::uint8_t& attributes) const;

  bool IsOpen(DosHandle handle) const { return Slot(handle) != nullptr; }
  // The host descriptor of an open handle, or -1.
  int HostDescriptor(DosHandle handle) const { return Slot(handle) != nullptr ? Slot(handle)->get() : -1; }

  // INT 21h 42h 00h on a disk file: the file pointer to `offset` from the
  // start. A device or a pipe has no file pointer here (1).
  DosError Seek(DosHandle handle, std::uint64_t offset);
  // INT 21h 42h 02h on a disk file: to `offset` from the end; `position`
  // the new file pointer. A device or a pipe: 1, as above.
  DosError SeekFromEnd(DosHandle handle, std::int64_t offset, std::uint64_t& position);

  // Work files: what a program keeps beside the user's files (the screen
  // images, TEMP.BAT, a converter's or COPY's temporary file, a probe). The
  // last name of the path is never followed as a link and must name a
  // regular file. Each work file this program makes is remembered by device
  // and inode, and an open-file-description lock (F_OFD_SETLK) is held on it
  // for as long as the program runs: the lock is how another session tells
  // that the file is in use.
  //
  // INT 21h 5Bh: makes a new file; any entry of that name, a dangling link
  // too, fails with 80. Such a file is temporary: if the program ends while
  // it is still there, it is deleted.
  DosError CreateNew(std::string_view dos_path, DosHandle& handle);
  // A new temporary file, as CreateNew makes it, in the DOS directory given
  // ("" or ending in '\\', '/' or ':'), under a name no one can foresee
  // (~ and 7 random letters or digits, .TMP; the same rule as an export's
  // replacement file): `dos_path` is its DOS path. A name that exists is
  // passed over, up to 100 tries; then 80.
  DosError CreateTemporary(std::string_view dos_directory, DosHandle& handle, std::string& dos_path);
  // Makes the work file or empties one that this program made. Any other
  // file of that name is left as it is, whatever it holds: a file of the
  // user's own (80), one another session holds (32), a link, a device or
  // someone else's file (5).
  DosError CreateWork(std::string_view dos_path, DosHandle& handle);
  // Opens a work file for reading: a regular file, not through a link.
  DosError OpenWork(std::string_view dos_path, DosHandle& handle);
  // Deletes a work file this program made; with `stale_too` also a stale one
  // (a regular file of the user the program runs as, with one link, that no
  // session holds locked) that the caller has found to be its own kind.
  DosError DeleteWork(std::string_view dos_path, bool stale_too = false);

  // Replaces the user's file with the whole of `bytes`, or leaves it as it
  // was, as ReplaceWholeFile (machine/disk/whole_file_replace.h) replaces a
  // file; other links of the file see the new content.
  DosError ReplaceWhole(std::string_view dos_path, const std::uint8_t* bytes, std::size_t count);

  ~DosFiles();

 private:
  struct WorkFile {
    std::string host_path;
    dev_t device = 0;
    ino_t inode = 0;
    Fd lock;           // holds the lock while the program runs
    bool temporary = false;  // deleted if the program ends with it
  };

  Fd* Slot(DosHandle handle);
  const Fd* Slot(DosHandle handle) const;
  DosError Install(Fd file, DosHandle& handle);
  WorkFile* FindWork(const std::string& host_path);
  void ForgetWork(const std::string& host_path);
  // Remembers the file open as `fd` and installs a second descriptor of it.
  DosError KeepWork(const std::string& host_path, Fd fd, bool temporary, DosHandle& handle);

  Drives& drives_;
  std::array<Fd, kHandles> files_;
  std::vector<WorkFile> work_files_;
  bool trash_ = false;
  std::string home_trash_;
};

// A DOS handle that is closed when its owner goes, for code with many ways
// out. Close() closes it sooner and answers the close's error.
class ScopedDosHandle {
 public:
  ScopedDosHandle(DosFiles& files, DosHandle handle) : files_(files), handle_(handle) {}
  ScopedDosHandle(const ScopedDosHandle&) = delete;
  ScopedDosHandle& operator=(const ScopedDosHandle&) = delete;
  ~ScopedDosHandle() { Close(); }

  DosHandle get() const { return handle_; }
  DosError Close();

 private:
  DosFiles& files_;
  DosHandle handle_;
  bool open_ = true;
};

}  // namespace machine
