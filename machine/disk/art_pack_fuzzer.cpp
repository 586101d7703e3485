// Both reader paths of a pack, the listing and the reading of each member,
// over any bytes: every name stays inside the pack and holds no control,
// and no member read grows past the limits.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "machine/disk/art_pack.h"
#include "testing/fuzz_fixture.h"

using zanfuzz::Check;

namespace {

// Tests a listed path against what SafePath promises, working only from the finished string, so it
// also covers the folders ListPack derives from members' paths.
void CheckSafe(std::string_view path) {
  Check(!path.empty(), "a member has a name");
  Check(path.front() != '/' && path.back() != '/', "no name starts or ends at a separator");
  std::size_t at = 0;
  // The `<=` gives a path that ends in '/' one last, empty name, which then fails the check.
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(at, end - at);
    Check(!name.empty() && name != "." && name != "..", "no name climbs or is empty");
    Check(name.find('\\') == std::string_view::npos, "no DOS separator is left in a name");
    at = end + 1;
  }
  for (std::size_t k = 0; k < path.size(); ++k) {
    const auto b = static_cast<std::uint8_t>(path[k]);
    Check(b >= 0x20 && b != 0x7F, "no control byte in a name");
    if (b == 0xC2 && k + 1 < path.size()) Check(static_cast<std::uint8_t>(path[k + 1]) >= 0xA0, "no C1 control in a name");
  }
}

}  // namespace

// Each input overwrites the same file in a folder made once per process. It is then listed, and
// each member is read by reopening the pack, as ReadPackMember does.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = zanfuzz::MakeFixtureFolder("zanpack");
  const std::string pack = folder + "/in.pack";
  if (std::FILE* f = std::fopen(pack.c_str(), "wb")) {
    // An empty input may come with a null pointer, so nothing is written. The empty file then
    // fails IsPack.
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  struct stat st {};
  if (stat(pack.c_str(), &st) != 0 || !machine::IsPack(pack, st)) return 0;
  machine::PackListing listing;
  if (machine::ListPack(pack, st, listing) != machine::DosError::kNone) return 0;
  for (const machine::PackMember& member : listing.members) {
    CheckSafe(member.path);
    machine::Fd file;
    std::string why;
    if (machine::ReadPackMember(pack, member, file, why) != machine::DosError::kNone) {
      // ReadPackMember refuses a folder before it sets any reason, so text here would mean the
      // folder got further than that.
      Check(!member.directory || why.empty(), "a folder is no member to read");
      continue;
    }
    // The size comes from the memory file itself, not from the member's header, which may
    // understate it.
    struct stat read {};
    Check(fstat(file.get(), &read) == 0 && static_cast<std::uint64_t>(read.st_size) <= machine::kPackMemberLimit,
          "a member read stays within the limit");
  }
  return 0;
}
