// COPY source destination: a binary copy through the drives. The copy is
// written to a temporary file in the destination's directory and renamed
// over the destination only when it is complete, so a failed copy never
// leaves a destination half written. A destination that is a directory (or
// ends in '\') gets the source's name.
#include <vector>

#include "command/interpreter.h"
#include "command/messages.h"
#include "platform/dos.h"

namespace command {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Where the last name of a DOS path starts.
std::size_t LastNameAt(const std::string& path) {
  const std::size_t at = path.find_last_of("\\/:");
  return at == std::string::npos ? 0 : at + 1;
}

// The source and the destination of the arguments (the switches left
// out); DOS's message when they are not one or two names.
std::string_view CopyNames(const std::string& arguments, std::vector<std::string>& names) {
  for (const std::string& w : Words(arguments)) {
    // /A /B /V /Y: a binary copy is all there is. A longer word that starts
    // with '/' is a host-style path ("/home/me/art/"), which DOS never sees.
    if (!(w.size() == 2 && w[0] == '/')) names.push_back(w);
  }
  if (names.empty()) return kRequiredParameterMissing;
  if (names.size() > 2) return kTooManyParameters;
  return {};
}

// The file the copy becomes: a directory as destination (by its name or
// because it is one) gets the source's name in it.
std::string CopyDestination(DosDisk& disk, const std::string& source, std::string destination) {
  const bool to_directory_by_name = destination.back() == '\\' || destination.back() == '/' ||
                                    destination.back() == ':';
  std::string destination_host;
  std::uint8_t attributes = 0;
  if (to_directory_by_name ||
      (disk.Resolve(destination, destination_host) == DosError::kNone &&
       DosDisk::AttributesOf(destination_host, attributes) == DosError::kNone &&
       (attributes & kDosDirectory) != 0)) {
    if (!to_directory_by_name) destination += "\\";
    destination += source.substr(LastNameAt(source));
  }
  return destination;
}

// The file written: the null device itself, or a new file beside the
// destination under a name no one can foresee, never one that stands there
// already (a link, someone's file, names planted in advance). It is
// temporary: should the copy be stopped by a signal, the program's end
// deletes it.
DosError CreateCopy(DosDisk& disk, const std::string& destination, bool null_device, std::string& target,
                    DosHandle& out_handle) {
  target = destination;
  if (null_device) return disk.Create(target, out_handle);
  return disk.CreateTemporary(destination.substr(0, LastNameAt(destination)), out_handle, target);
}

enum class StreamFailure { kNone, kRead, kWrite };

// The source's bytes into the copy; a break is served after each read
// and each write.
StreamFailure StreamCopy(DosDisk& disk, DosHandle in, DosHandle out) {
  std::vector<std::uint8_t> buffer(kChunk);
  for (;;) {
    std::size_t got = 0;
    const DosError read = disk.Read(in, buffer.data(), buffer.size(), got);
    ServeBreak();
    if (read != DosError::kNone) return StreamFailure::kRead;
    if (got == 0) return StreamFailure::kNone;
    std::size_t put = 0;
    const DosError written = disk.Write(out, buffer.data(), got, put);
    ServeBreak();
    if (written != DosError::kNone || put != got) return StreamFailure::kWrite;
  }
}

// The whole copy put in the destination's place, with the source's execute
// bits; DOS's message when the rename fails, or empty.
std::string_view CommitCopy(DosDisk& disk, const std::string& source_host, const std::string& target,
                            const std::string& destination) {
  // A refusal is left unsaid: the copy is whole, DOS knows no execute bit,
  // and a host that refuses modes (a FAT mount) gives its files fixed ones.
  disk.KeepExecuteBits(source_host, target);
  const DosError e = disk.Rename(target, destination);
  return e == DosError::kNone ? std::string_view() : MessageFor(e);
}

}  // namespace

bool Interpreter::Copy(const std::string& arguments) {
  std::vector<std::string> names;
  if (const std::string_view wrong = CopyNames(arguments, names); !wrong.empty()) {
    Error("COPY", wrong);
    return false;
  }
  const std::string& source = names[0];
  // From a shell the message names the file it is about.
  auto fail = [&](std::string_view message, std::string_view about) {
    Error(about, message);
    if (!errors_to_host_) Line(kNoFileCopied);
    return false;
  };
  if (source.find_first_of("*?") != std::string::npos) return fail(kInvalidName, source);

  std::string source_host;
  DosError e = disk_.Resolve(source, source_host);
  if (e != DosError::kNone) return fail(MessageFor(e), source);
  const std::string destination = CopyDestination(disk_, source, names.size() == 2 ? names[1] : ".");

  DosHandle in_handle = 0;
  e = disk_.Open(source, AccessMode::kRead, in_handle);
  if (e != DosError::kNone) return fail(MessageFor(e), source);
  ScopedDosHandle in = disk_.Own(in_handle);

  const bool null_device = DosDisk::NamesNullDevice(destination);
  if (!null_device) {
    std::string destination_host;
    bool exists = false;
    e = disk_.ResolveForCreate(destination, destination_host, exists);
    if (e != DosError::kNone) return fail(MessageFor(e), destination);
    if (exists && DosDisk::SameFile(source_host, destination_host)) {
      return fail(kCopiedOntoItself, source);
    }
  }
  std::string target;
  DosHandle out_handle = 0;
  // Whatever stops it, a copy that cannot be made is DOS's creation error.
  if (CreateCopy(disk_, destination, null_device, target, out_handle) != DosError::kNone) {
    return fail(kFileCreationError, destination);
  }
  ScopedDosHandle out = disk_.Own(out_handle);
  const StreamFailure failure = StreamCopy(disk_, in.get(), out.get());
  std::string problem = failure == StreamFailure::kRead    ? ReadFault(source)
                        : failure == StreamFailure::kWrite ? std::string(kInsufficientDiskSpace)
                                                           : std::string();
  in.Close();
  if (out.Close() != DosError::kNone && problem.empty()) problem = kInsufficientDiskSpace;
  if (problem.empty() && !null_device) problem = CommitCopy(disk_, source_host, target, destination);
  if (!problem.empty()) {
    if (!null_device) disk_.DeleteWork(target);
    return fail(problem, failure == StreamFailure::kRead ? std::string_view(source) : std::string_view(destination));
  }
  Line(kOneFileCopied);
  return true;
}

}  // namespace command
