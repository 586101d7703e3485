// TYPE name: the file's bytes up to the first 1Ah (and, with its artist's
// record followed, up to where the record says the picture ends), through
// the console device. A file that holds no CR before that point was saved
// with Unix line ends; each of its LFs is written as CR LF. The file is read
// through the DOS file service, so drive letters, 8.3 aliases and names in
// any case work.
//
// Memory does not grow with the input: the bytes are looked at in a window
// of fixed size until a CR, the end or a 1Ah decides the line ends. A disk
// file longer than the window is looked through first and then typed from
// the window on; a pipe or device is taken to have Unix line ends when its
// first window holds no CR. A read that fails is told as DOS tells it and
// fails the command. A break (Ctrl-C, a termination signal) ends the
// command between two pieces.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command/interpreter.h"
#include "command/messages.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace command {
namespace {

constexpr std::size_t kChunk = 16 * 1024;
constexpr std::size_t kWindow = 64 * 1024;
constexpr std::uint8_t kEndOfText = 0x1A;

bool HasWildcard(const std::string& name) {
  return name.find_first_of("*?") != std::string::npos;
}

// A piece of the file up to its first 1Ah: false once the 1Ah is seen.
bool CutAtEndOfText(const std::uint8_t* bytes, std::size_t& n) {
  const void* eof = std::memchr(bytes, kEndOfText, n);
  if (eof == nullptr) return true;
  n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(eof) - bytes);
  return false;
}

}  // namespace

bool Interpreter::WriteTypedPiece(const std::uint8_t* bytes, std::size_t n) {
  // Only the console is paced: a pipe or a file takes the bytes at once.
  if (sink_ == Sink::kConsole) return WriteTypedConsole(bytes, n);
  Write(bytes, n);
  return true;
}

bool Interpreter::WriteTyped(const std::uint8_t* bytes, std::size_t n, bool unix_ends) {
  if (!unix_ends) return WriteTypedPiece(bytes, n);
  std::uint8_t out[2 * kChunk];
  while (n > 0) {
    const std::size_t piece = n < kChunk ? n : kChunk;
    std::size_t k = 0;
    for (std::size_t i = 0; i < piece; ++i) {
      if (bytes[i] == '\n') out[k++] = '\r';
      out[k++] = bytes[i];
    }
    if (!WriteTypedPiece(out, k)) return false;
    bytes += piece;
    n -= piece;
  }
  return true;
}

bool Interpreter::Type(const std::string& arguments) {
  const std::vector<std::string> words = Words(arguments);
  if (words.empty()) {
    Error("TYPE", kRequiredParameterMissing);
    return false;
  }
  // One name: DOS's TYPE takes no list, and types none of it.
  if (words.size() > 1) {
    Error("", std::string(kTooManyParameters) + " - " + words[1]);
    return false;
  }
  const std::string& name = words[0];
  if (HasWildcard(name)) {
    Error(name, kInvalidName);
    return false;
  }
  DosHandle handle = 0;
  const DosError e = disk_.Open(name, AccessMode::kRead, handle);
  if (e != DosError::kNone) {
    // A pack's member that cannot be read says why in words of its own.
    if (!disk_.PackRefusal().empty()) {
      Error("", disk_.PackRefusal());
    } else {
      Error(name, e == DosError::kPathNotFound ? kPathNotFound : MessageFor(e));
    }
    return false;
  }
  const ScopedDosHandle file = disk_.Own(handle);
  const DosHandle h = file.get();
  // With its record followed a picture ends where the record says, even
  // where no 1Ah keeps DOS from typing the record itself.
  const std::uint64_t end = disk_.KeepRecordOf(h);
  std::uint64_t position = 0;
  auto read = [&](std::uint8_t* into, std::size_t want, std::size_t& done) {
    if (want > end - position) want = static_cast<std::size_t>(end - position);
    done = 0;
    const DosError result = want == 0 ? DosError::kNone : disk_.Read(h, into, want, done);
    position += done;
    return result;
  };
  // Left unfilled: a short picture touches only the pages it is read into.
  auto window = std::make_unique_for_overwrite<std::uint8_t[]>(kWindow);
  auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(kChunk);
  bool ok = true;
  bool more = true;  // no 1Ah and no end yet
  bool cr_seen = false;
  std::size_t held = 0;
  // The window: until a CR, the end or a 1Ah, or until it is full.
  while (more && !cr_seen && held < kWindow) {
    std::size_t done = 0;
    const DosError read_error = read(window.get() + held, kWindow - held, done);
    ServeBreak();
    if (read_error != DosError::kNone) {
      Error(name, ReadFault(name), true);
      ok = false;
      break;
    }
    if (done == 0) {
      more = false;
      break;
    }
    more = CutAtEndOfText(window.get() + held, done);
    cr_seen = std::memchr(window.get() + held, '\r', done) != nullptr;
    held += done;
  }
  // A full window without a CR: a disk file is looked through for one.
  if (ok && more && !cr_seen && disk_.Seek(h, held) == DosError::kNone) {
    bool scanning = true;
    while (scanning && !cr_seen) {
      std::size_t done = 0;
      const DosError read_error = read(chunk.get(), kChunk, done);
      ServeBreak();
      if (read_error != DosError::kNone || done == 0) break;
      scanning = CutAtEndOfText(chunk.get(), done);
      cr_seen = std::memchr(chunk.get(), '\r', done) != nullptr;
    }
    if (disk_.Seek(h, held) != DosError::kNone) ok = false;
    position = held;
  }
  const bool unix_ends = !cr_seen;
  StartTypedConsole();
  if (!WriteTyped(window.get(), held, unix_ends)) more = false;
  window.reset();
  while (ok && more && !OutputFailed()) {
    std::size_t done = 0;
    const DosError read_error = read(chunk.get(), kChunk, done);
    ServeBreak();
    if (read_error != DosError::kNone) {
      Error(name, ReadFault(name), true);
      ok = false;
      break;
    }
    if (done == 0) break;
    more = CutAtEndOfText(chunk.get(), done);
    if (!WriteTyped(chunk.get(), done, unix_ends)) more = false;
  }
  ColoursNotShown("zancom", Text(std::string_view(name)));
  return ok;
}

}  // namespace command
