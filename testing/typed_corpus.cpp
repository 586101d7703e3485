/*
 * Gathers the .ans and .ANS files below the source tree's corpus directory, passes each through
 * Typed and joins the results. The bytes are built on the first call and kept in a static, so
 * later calls return the same vector.
 */
#include "testing/typed_corpus.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zantest {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes Typed(const Bytes& file) {
  Bytes out(file.begin(), std::find(file.begin(), file.end(), 0x1A));
  // A single CR anywhere leaves the line ends alone; otherwise 41 0A becomes 41 0D 0A.
  if (std::find(out.begin(), out.end(), 0x0D) != out.end()) return out;
  Bytes converted;
  for (std::uint8_t b : out) {
    if (b == 0x0A) converted.push_back(0x0D);
    converted.push_back(b);
  }
  return converted;
}

}  // namespace

const Bytes& TypedCorpus() {
  static const Bytes all = [] {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(ZAN_SOURCE_DIR) / "testdata" / "corpus")) {
      const std::string ext = e.path().extension().string();
      if (ext == ".ans" || ext == ".ANS") files.push_back(e.path());
    }
    // Directory iteration has no set order; sorting keeps the joined bytes the same from run to
    // run.
    std::sort(files.begin(), files.end());
    Bytes out;
    for (const fs::path& f : files) {
      std::ifstream in(f, std::ios::binary);
      const Bytes t = Typed(Bytes(std::istreambuf_iterator<char>(in), {}));
      out.insert(out.end(), t.begin(), t.end());
    }
    return out;
  }();
  return all;
}

}  // namespace zantest
