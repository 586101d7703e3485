// COPY source destination: a binary copy through the drives. The copy is
// written to a temporary file in the destination's directory and renamed
// over the destination only when it is complete, so a failed copy never
// leaves a destination half written. A destination that is a directory (or
// ends in '\') gets the source's name.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "command/interpreter.h"
#include "command/messages.h"

namespace command {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Where the last name of a DOS path starts.
std::size_t LastNameAt(const std::string& path) {
  const std::size_t at = path.find_last_of("\\/:");
  return at == std::string::npos ? 0 : at + 1;
}

// DOS has no execute permission, but the loader runs only executable host
// files: a copied program (an installed ZANPRO.EXE) keeps the source's
// execute bits. Nothing else of the source's mode is carried over.
void KeepExecuteBits(machine::Drives& drives, const std::string& source_host, const std::string& copy) {
  namespace fs = std::filesystem;
  std::string copy_host;
  if (drives.Resolve(copy, copy_host) != machine::DosError::kNone) return;
  std::error_code ec;
  const fs::perms execute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  const fs::perms source = fs::status(source_host, ec).permissions();
  if (!ec) fs::permissions(copy_host, source & execute, fs::perm_options::add, ec);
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
std::string CopyDestination(machine::Drives& drives, const std::string& source, std::string destination) {
  const bool to_directory_by_name = destination.back() == '\\' || destination.back() == '/' ||
                                    destination.back() == ':';
  std::string destination_host;
  std::uint8_t attributes = 0;
  if (to_directory_by_name ||
      (drives.Resolve(destination, destination_host) == machine::DosError::kNone &&
       machine::Drives::AttributesOf(destination_host, attributes) == machine::DosError::kNone &&
       (attributes & machine::kDosDirectory) != 0)) {
    if (!to_directory_by_name) destination += "\\";
    destination += source.substr(LastNameAt(source));
  }
  return destination;
}

// The file written: the null device itself, or a new file under a free
// name beside the destination, never one that stands there already (a
// link, someone's file). It is temporary: should the copy be stopped by a
// signal, the program's end deletes it.
machine::DosError CreateCopy(machine::DosFiles& files, const std::string& destination, bool null_device,
                             std::string& target, machine::DosHandle& out_handle) {
  target = destination;
  if (null_device) return files.Create(target, out_handle);
  machine::DosError e = machine::DosError::kFileExists;
  for (unsigned n = 0; n < 16 && e == machine::DosError::kFileExists; ++n) {
    char temporary[16];
    std::snprintf(temporary, sizeof temporary, "~ZC%05X.TMP",
                  (static_cast<unsigned>(getpid()) + n * 0x10000u) & 0xFFFFFu);
    target = destination.substr(0, LastNameAt(destination)) + temporary;
    e = files.CreateNew(target, out_handle);
  }
  return e;
}

// The source's bytes into the copy; DOS's message when a read or a write
// fails, or empty.
std::string_view StreamCopy(machine::Pc& pc, machine::DosFiles& files, machine::DosHandle in,
                            machine::DosHandle out) {
  std::vector<std::uint8_t> buffer(kChunk);
  std::string_view problem;
  for (;;) {
    std::size_t got = 0;
    if (files.Read(in, buffer.data(), buffer.size(), got) != machine::DosError::kNone) {
      problem = kFileNotFound;
      break;
    }
    if (got == 0) break;
    pc.CheckBreak();
    std::size_t put = 0;
    if (files.Write(out, buffer.data(), got, put) != machine::DosError::kNone || put != got) {
      problem = kInsufficientDiskSpace;
      break;
    }
  }
  return problem;
}

// The whole copy put in the destination's place, with the source's execute
// bits; DOS's message when the rename fails, or empty.
std::string_view CommitCopy(machine::Drives& drives, machine::DosFiles& files, const std::string& source_host,
                            const std::string& target, const std::string& destination) {
  KeepExecuteBits(drives, source_host, target);
  const machine::DosError e = files.Rename(target, destination);
  return e == machine::DosError::kNone ? std::string_view() : MessageFor(e);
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

  machine::Drives& drives = pc_.drives();
  machine::DosFiles& files = pc_.files();
  std::string source_host;
  machine::DosError e = drives.Resolve(source, source_host);
  if (e != machine::DosError::kNone) return fail(MessageFor(e), source);
  const std::string destination = CopyDestination(drives, source, names.size() == 2 ? names[1] : ".");

  machine::DosHandle in_handle = 0;
  e = files.Open(source, machine::AccessMode::kRead, in_handle);
  if (e != machine::DosError::kNone) return fail(MessageFor(e), source);
  machine::ScopedDosHandle in(files, in_handle);

  const bool null_device = machine::NamesNullDevice(destination);
  if (!null_device) {
    std::string destination_host;
    bool exists = false;
    e = drives.ResolveForCreate(destination, destination_host, exists);
    if (e != machine::DosError::kNone) return fail(MessageFor(e), destination);
    std::error_code ec;
    if (exists && std::filesystem::equivalent(source_host, destination_host, ec)) {
      return fail(kCopiedOntoItself, source);
    }
  }
  std::string target;
  machine::DosHandle out_handle = 0;
  e = CreateCopy(files, destination, null_device, target, out_handle);
  if (e != machine::DosError::kNone) return fail(MessageFor(e), destination);
  machine::ScopedDosHandle out(files, out_handle);
  std::string_view problem = StreamCopy(pc_, files, in.get(), out.get());
  in.Close();
  if (out.Close() != machine::DosError::kNone && problem.empty()) problem = kInsufficientDiskSpace;
  if (problem.empty() && !null_device) problem = CommitCopy(drives, files, source_host, target, destination);
  if (!problem.empty()) {
    if (!null_device) files.DeleteWork(target);
    return fail(problem, problem == kFileNotFound ? std::string_view(source) : std::string_view(destination));
  }
  Line(kOneFileCopied);
  return true;
}

}  // namespace command
