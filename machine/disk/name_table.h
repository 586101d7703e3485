// The folders of a console session and the log that shares their names
// between its programs (folder_names.h gives the names, name_record.h is the
// log's record format).
//
// The programs of a session share the pairings through a log of their own:
// an anonymous memory file (ZANRT_NAMES, made by the session's first program
// and inherited like the console segment), so that it grows only by what
// it holds and stays within any file-size limit the session fits in. Each
// program reads what the others wrote before it names anything. A record
// counts once its length, written last, is there; a write that fails or is
// short is cut off again and tried anew with the next one; a read cut short
// by a signal is read again, and a log that cannot be read is no longer
// written. Writers take the log's lock and read it to its end first, so
// that a second writer's names are known before a name is given.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "machine/disk/folder_names.h"

namespace machine {

// A new, empty name log (close-on-exec, above the standard descriptors),
// or -1.
int CreateNameLog();

// The folders of a session, by device and inode, and the log that shares
// them between its programs.
class NameTable {
 public:
  NameTable() = default;  // this program's alone
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;
  ~NameTable();

  // Shares the pairings through the name log `fd`.
  void ShareThrough(int fd);

  // The log's reads and writes, for a test to make them fail or come short.
  using ReadAt = ssize_t (*)(int fd, void* buffer, std::size_t count, off_t offset);
  using WriteAt = ssize_t (*)(int fd, const void* buffer, std::size_t count, off_t offset);
  void SetIo(ReadAt read, WriteAt write) {
    read_at_ = read;
    write_at_ = write;
  }

  // Held while a program names files: the log's lock, and what others wrote
  // read in first. Nests.
  class Naming {
   public:
    explicit Naming(NameTable& table);
    Naming(const Naming&) = delete;
    Naming& operator=(const Naming&) = delete;
    ~Naming();

   private:
    NameTable& table_;
  };

  // The folder's names, with whatever other programs of the session added.
  FolderNames& Folder(dev_t device, ino_t inode);
  // Tells the session about names added from `first` on, and that the folder is fixed.
  void Publish(dev_t device, ino_t inode, const FolderNames& folder, FolderNames::Index first, bool newly_fixed);

 private:
  using Key = std::pair<std::uint64_t, std::uint64_t>;
  void CatchUp();
  void Write(const std::string& record);
  bool WriteAll(const char* p, std::size_t n, off_t at);
  void Lock(bool take);

  std::map<Key, std::unique_ptr<FolderNames>> folders_;
  int fd_ = -1;              // the log, opened anew where it can be: a lock of its own
  bool own_fd_ = false;
  std::uint64_t read_ = 0;   // bytes of the log taken in
  std::string pending_;      // records not yet in the log: written before the next
  int naming_depth_ = 0;
  ReadAt read_at_ = ::pread;
  WriteAt write_at_ = ::pwrite;
};

}  // namespace machine
