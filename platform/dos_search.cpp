// The directory search: INT 21h 4Eh / 4Fh with the disk transfer area at
// offset 80h of the program's prefix, as the programs set it before every
// call. The name found is the NUL-terminated string at DTA offset 1Eh.
#include <span>

#include "platform/dos.h"
#include "platform/pc_instance.h"

namespace {

constexpr std::size_t kDtaOffset = 0x80;

machine::DiskTransferArea Dta() {
  return machine::DiskTransferArea(program_segment_prefix + kDtaOffset, machine::kDtaBytes);
}

Text NameFound(machine::DosError e) {
  if (e != machine::DosError::kNone) {
    error_value = machine::Code(e);
    return Text();
  }
  return Text(reinterpret_cast<const char*>(program_segment_prefix + kDtaOffset + machine::kDtaName));
}

}  // namespace

Text FindFirstFile(const Text& pattern, std::uint8_t attributes) {
  std::string_view v = pattern.view();
  return NameFound(ThePc().drives().FindFirst(v.substr(0, v.find('\0')), attributes, Dta()));
}

Text FindNextFile() { return NameFound(ThePc().drives().FindNext(Dta())); }
