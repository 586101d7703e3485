// What the fuzz targets share: an invariant that aborts with its words, and
// a fixture folder of their own that is removed when the fuzzer ends.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zanfuzz {

inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// A fresh folder under /tmp whose name starts with `prefix`, with everything
// in it removed at exit; its path.
inline std::string MakeFixtureFolder(const std::string& prefix) {
  static std::string folder;
  std::string pattern = "/tmp/" + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  folder = pattern;
  std::atexit([] {
    nftw(
        folder.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16, FTW_DEPTH | FTW_PHYS);
  });
  return folder;
}

}  // namespace zanfuzz
