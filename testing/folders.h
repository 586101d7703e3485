// Where tests find the suite's programs and sources, a temporary folder of
// their own, and the one way tests list a folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zantest {

// Where the build put the suite's executables, and the source tree.
std::string BinDir();
std::string SourceDir();
// A name of the build's bin directory as a path there; a path, or a name the
// bin directory does not hold, as it stands.
std::string Program(const std::string& name);

// The names in a host folder, sorted, "." and ".." left out; none when the
// folder cannot be read (a folder that was never made holds nothing).
std::vector<std::string> ListFolder(const std::string& path);

// A fresh directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, std::string_view bytes, int mode = 0644) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  void MakeDirectory(const std::string& name) const;
  std::vector<std::string> List() const { return ListFolder(path_); }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);

}  // namespace zantest
