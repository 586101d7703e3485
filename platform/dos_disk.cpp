/*
 * Forwards a program's disk work to two services of its PC: files_ for what works on open handles
 * or on files by DOS name, drives_ for turning DOS names into host paths and back. Failures come
 * back as the DosError or bool of the service called, and error_value is not set here. No method
 * calls ServeBreak, so a caller with a long run of reads or writes has to call it between its
 * steps.
 */
#include "platform/dos_disk.h"

#include "platform/pc_instance.h"

// Both services come from ThePc(), so StartProgram must have run before a DosDisk is made.
DosDisk::DosDisk() : drives_(ThePc().drives()), files_(ThePc().files()) {}

DosError DosDisk::Create(std::string_view name, DosHandle& handle) { return files_.Create(name, handle); }

DosError DosDisk::CreateNew(std::string_view name, DosHandle& handle) { return files_.CreateNew(name, handle); }

DosError DosDisk::CreateTemporary(std::string_view directory, DosHandle& handle, std::string& name) {
  return files_.CreateTemporary(directory, handle, name);
}

DosError DosDisk::Open(std::string_view name, AccessMode mode, DosHandle& handle) {
  return files_.Open(name, mode, handle);
}

DosError DosDisk::Read(DosHandle handle, std::uint8_t* buffer, std::size_t count, std::size_t& done) {
  return files_.Read(handle, buffer, count, done);
}

DosError DosDisk::Write(DosHandle handle, const std::uint8_t* bytes, std::size_t count, std::size_t& done) {
  return files_.Write(handle, bytes, count, done);
}

DosError DosDisk::Close(DosHandle handle) { return files_.Close(handle); }

DosError DosDisk::Seek(DosHandle handle, std::uint64_t offset) { return files_.Seek(handle, offset); }

DosError DosDisk::SeekFromEnd(DosHandle handle, std::int64_t offset, std::uint64_t& position) {
  return files_.SeekFromEnd(handle, offset, position);
}

DosError DosDisk::GetAttributes(std::string_view name, std::uint8_t& attributes) const {
  return files_.GetAttributes(name, attributes);
}

DosError DosDisk::Rename(std::string_view old_name, std::string_view new_name) {
  return files_.Rename(old_name, new_name);
}

DosError DosDisk::DeleteWork(std::string_view name) { return files_.DeleteWork(name); }

std::uint64_t DosDisk::KeepRecordOf(DosHandle handle) { return ThePc().KeepTypedRecord(handle); }

// The wrapper is given files_ as well, so that it works on the handle through the same service
// that opens and closes handles here.
ScopedDosHandle DosDisk::Own(DosHandle handle) { return ScopedDosHandle(files_, handle); }

DosError DosDisk::Resolve(std::string_view name, std::string& host_path) { return drives_.Resolve(name, host_path); }

DosError DosDisk::ResolveForCreate(std::string_view name, std::string& host_path, bool& exists) {
  return drives_.ResolveForCreate(name, host_path, exists);
}

// Takes a host path, as Resolve gives it, and so asks no drive mapping; GetAttributes is the one
// for a DOS name.
DosError DosDisk::AttributesOf(const std::string& host_path, std::uint8_t& attributes) {
  return machine::Drives::AttributesOf(host_path, attributes);
}

bool DosDisk::SameFile(const std::string& host_a, const std::string& host_b) {
  return machine::Drives::SameFile(host_a, host_b);
}

// `from` is a host path but `name` is a DOS name, resolved first. When that fails, && stops before
// any bits are added and the result is false.
bool DosDisk::KeepExecuteBits(const std::string& from, std::string_view name) {
  std::string host_path;
  return drives_.Resolve(name, host_path) == DosError::kNone && machine::Drives::AddExecuteBitsOf(from, host_path);
}

std::string DosDisk::DosPathOf(std::string_view host_path) { return drives_.DosPathOf(host_path); }

// A drive written in the name wins: "B:NOTES.TXT" gives B without a look at the disk.
char DosDisk::DriveOf(std::string_view name) {
  machine::DosPath parsed;
  if (machine::ParseDosPath(name, machine::Wildcards::kRefused, parsed) == DosError::kNone && parsed.drive != 0) {
    return parsed.drive;
  }
  // Names without a drive, and those that do not parse (wildcards included), get the current
  // directory's drive: the first character of its DOS path, C for "C:\WORK".
  return drives_.DosPathOf(".").front();
}

bool DosDisk::NamesNullDevice(std::string_view name) { return machine::NamesNullDevice(name); }

void DosDisk::PreferExactHostNames() { drives_.PreferExactHostNames(); }

void DosDisk::MakeNewNamesAsGiven(bool on) { drives_.MakeNewNamesAsGiven(on); }

DosError DosDisk::DosPathOfHostFile(std::string_view host_path, bool to_make, std::string& dos_path) {
  return drives_.DosPathOfHostFile(host_path, to_make, dos_path);
}

const std::string& DosDisk::PackRefusal() const { return drives_.pack_refusal(); }
