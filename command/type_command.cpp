// TYPE name: the file's bytes up to the first 1Ah, through the console
// device. A file that holds no CR before that point was saved with Unix line
// ends; each of its LFs is written as CR LF (docs/ansi-driver.md, "Output
// path, before the driver"). The file is read through the DOS file service,
// so drive letters, 8.3 aliases and names in any case work.
#include <cstring>
#include <vector>

#include "command/interpreter.h"
#include "command/messages.h"

namespace command {
namespace {

constexpr std::size_t kChunk = 256 * 1024;

bool HasWildcard(const std::string& name) {
  return name.find_first_of("*?") != std::string::npos;
}

}  // namespace

bool Interpreter::Type(const std::string& arguments) {
  const std::vector<std::string> words = Words(arguments);
  if (words.empty()) {
    Line(kRequiredParameterMissing);
    return false;
  }
  const std::string& name = words[0];
  if (HasWildcard(name)) {
    Line(kInvalidName);
    return false;
  }
  machine::DosFiles& files = pc_.files();
  machine::DosHandle h = 0;
  const machine::DosError e = files.Open(name, machine::AccessMode::kRead, h);
  if (e != machine::DosError::kNone) {
    Line(e == machine::DosError::kPathNotFound ? kPathNotFound : MessageFor(e));
    return false;
  }
  // Until a CR turns up, the bytes wait: only the end of the file (or its
  // first 1Ah) tells whether they have Unix line ends.
  std::vector<std::uint8_t> pending;
  std::vector<std::uint8_t> chunk(kChunk);
  bool as_is = false;
  bool ok = true;
  for (;;) {
    std::size_t done = 0;
    if (files.Read(h, chunk.data(), chunk.size(), done) != machine::DosError::kNone) {
      ok = false;
      break;
    }
    if (done == 0) break;
    const void* eof = std::memchr(chunk.data(), 0x1A, done);
    if (eof != nullptr) done = static_cast<std::size_t>(static_cast<const std::uint8_t*>(eof) - chunk.data());
    if (!as_is && std::memchr(chunk.data(), '\r', done) != nullptr) {
      as_is = true;
      Write(pending.data(), pending.size());
      pending = {};
    }
    if (as_is) {
      Write(chunk.data(), done);
    } else {
      pending.insert(pending.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(done));
    }
    if (eof != nullptr) break;
  }
  files.Close(h);
  if (!as_is) {
    // Unix line ends: LF as CR LF, written in pieces.
    std::vector<std::uint8_t> out;
    out.reserve(2 * kChunk);
    std::size_t at = 0;
    while (at < pending.size()) {
      out.clear();
      const std::size_t end = std::min(pending.size(), at + kChunk);
      for (; at < end; ++at) {
        if (pending[at] == '\n') out.push_back('\r');
        out.push_back(pending[at]);
      }
      Write(out.data(), out.size());
    }
  }
  return ok;
}

}  // namespace command
