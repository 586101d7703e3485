// Test support for the drive, file and loader tests: a fresh folder in the
// host's temporary directory, removed with everything in it at the end, and a
// guard that sets the host's current directory for one test.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "testing/folders.h"

namespace dostest {

class Folder {
 public:
  Folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zandos.XXXXXX";
    char* made = mkdtemp(pattern.data());
    path_ = made != nullptr ? std::string(made) : std::string();
    // The real path, so that host paths compare equal to getcwd's.
    char real[PATH_MAX];
    if (!path_.empty() && realpath(path_.c_str(), real) != nullptr) path_ = real;
  }
  ~Folder() {
    if (!path_.empty()) {
      nftw(
          path_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16,
          FTW_DEPTH | FTW_PHYS);
    }
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  void Write(std::string_view name, std::string_view bytes, mode_t mode = 0644) const {
    std::string p = *this / name;
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      (void)!write(fd, bytes.data(), bytes.size());
      close(fd);
    }
    chmod(p.c_str(), mode);
  }
  void MakeDirectory(std::string_view name) const { mkdir((*this / name).c_str(), 0755); }
  // The names in a directory of the folder, sorted, "." and ".." left out.
  std::vector<std::string> List(std::string_view directory = "") const {
    return zantest::ListFolder(directory.empty() ? path_ : *this / directory);
  }

 private:
  std::string path_;
};

inline std::string ReadHostFile(const std::string& path) {
  std::string bytes;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "<missing>";
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return bytes;
}

class InDirectory {
 public:
  explicit InDirectory(const std::string& path) {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) != nullptr) saved_ = buffer;
    ok_ = chdir(path.c_str()) == 0;
  }
  ~InDirectory() {
    if (!saved_.empty()) (void)!chdir(saved_.c_str());
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

// The picture folder that the drive tests share: the awkward names a user's
// folder holds (mixed case, a blank, several dots, a byte DOS forbids, a dot
// file, a read-only file, a sub-folder). Each file holds its own host name.
inline void MakePictureFolder(const Folder& f) {
  for (const char* name : {"Sunset.ans", "sunset two.ans", "SUNSET.ANS.BAK", "a+b.ans", ".hidden.ans"}) {
    f.Write(name, name);
  }
  f.Write("Locked.ans", "Locked.ans", 0444);
  f.MakeDirectory("sub");
  f.Write("sub/Inner.txt", "sub/Inner.txt");
}

}  // namespace dostest
