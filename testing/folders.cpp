/*
 * Finds the suite's programs, lists folders and gives each test a scratch directory that lives as
 * long as its TempDir object. The constructor stores a unique path, which the methods put before
 * the names they are given, and the destructor opens up permissions before deleting the tree. A
 * failed mkdtemp throws; other file errors are passed over and show only in what a test reads
 * back.
 */
#include "testing/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef ZAN_BIN_DIR
#define ZAN_BIN_DIR "."
#endif
#ifndef ZAN_SOURCE_DIR
#define ZAN_SOURCE_DIR "."
#endif

namespace zantest {

std::string BinDir() { return ZAN_BIN_DIR; }
std::string SourceDir() { return ZAN_SOURCE_DIR; }

std::string Program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::string in_bin = BinDir() + "/" + name;
  if (access(in_bin.c_str(), X_OK) == 0) return in_bin;
  return name;  // looked up on PATH
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(path, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zantest.XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated buffer rather than
  // the string's c_str().
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only fixtures must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Never through a link: it may point at a file outside the fixture.
    if (it->is_symlink(ec)) continue;
    // A directory is visited before the iterator descends into it, so restoring 0755 here lets the
    // next increment read its entries.
    chmod(it->path().c_str(), it->is_directory(ec) ? 0755 : 0644);
  }
  chmod(path_.c_str(), 0755);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, std::string_view bytes, int mode) const {
  std::string p = *this / name;
  // An earlier Write may have left the file read-only, which would make the open below fail.
  chmod(p.c_str(), 0644);
  // Close-on-exec: a program another thread starts meanwhile must not keep
  // the file open for writing, or the file (a script) cannot be run
  // ("Text file busy") while that program lives.
  const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // write may take only part of the bytes, so the loop resumes at done and retries when a
      // signal interrupts it.
      const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += static_cast<std::size_t>(w);
    }
    close(fd);
  }
  // The mode is set last, so a read-only file can still be filled first and the umask does not
  // reduce the requested bits.
  chmod(p.c_str(), static_cast<mode_t>(mode));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string TempDir::Read(const std::string& name) const { return ReadFile(*this / name); }

bool TempDir::Exists(const std::string& name) const { return access((*this / name).c_str(), F_OK) == 0; }

void TempDir::MakeDirectory(const std::string& name) const { mkdir((*this / name).c_str(), 0755); }

}  // namespace zantest
