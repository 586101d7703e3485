// Fuzzes the DOS path and name parser, the short names and the pattern
// matcher, path resolution on a small fixture drive C:, and the session's
// names over a folder whose files come and go. Invariants: no name holds a
// separator, whatever passes the parser holds no forbidden byte, aliases are
// valid distinct 8.3 names, an absolute DOS path never resolves outside
// drive C:, and every name a search ever showed resolves to its own file or
// to nothing.
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "machine/disk/drives.h"
#include "machine/disk/folder_names.h"
#include "machine/disk/short_names.h"
#include "testing/fuzz_fixture.h"

namespace {

std::string root;

using zanfuzz::Check;

void Touch(const std::string& path) {
  if (std::FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
}

// The input as a script over an empty folder: "+name" makes a file, "-name"
// deletes one, "?pattern" searches. After every step each name shown so far
// must resolve to the file it was shown for, or to nothing.
void FolderComesAndGoes(std::string_view input) {
  const std::string folder = root + "/changing";
  mkdir(folder.c_str(), 0755);
  machine::Drives drives("/");
  std::vector<std::pair<std::string, std::string>> shown;  // DOS name, host path
  std::size_t start = 0;
  int steps = 0;
  while (start < input.size() && steps++ < 64) {
    std::size_t nl = input.find('\n', start);
    std::string_view line = input.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? input.size() : nl + 1;
    if (line.empty()) continue;
    std::string name(line.substr(1));
    bool host_name_ok = !name.empty() && name.size() < 200 && name != "." && name != ".." &&
                        name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
    if (line[0] == '+' && host_name_ok) {
      Touch(folder + "/" + name);
    } else if (line[0] == '-' && host_name_ok) {
      unlink((folder + "/" + name).c_str());
    } else {
      std::array<std::uint8_t, machine::kDtaBytes> dta{};
      // A pattern of this folder only: what it shows must open here.
      bool plain = line.size() > 1 && name.find_first_of("\\/:") == std::string::npos;
      std::string pattern = folder + "\\" + (plain ? name : std::string("*.*"));
      int found = 0;
      for (auto e = drives.FindFirst(pattern, machine::kDosHidden, dta); e == machine::DosError::kNone && found < 64;
           e = drives.FindNext(dta), ++found) {
        std::string dos = reinterpret_cast<const char*>(&dta[machine::kDtaName]);
        std::string host;
        Check(drives.Resolve(folder + "\\" + dos, host) == machine::DosError::kNone, "a name found does not open");
        shown.emplace_back(dos, host);
      }
    }
    for (const auto& [dos, host] : shown) {
      std::string now;
      machine::DosError e = drives.Resolve(folder + "\\" + dos, now);
      Check(e == machine::DosError::kFileNotFound || (e == machine::DosError::kNone && now == host),
            "a name shown names another file");
    }
  }
  nftw(
      folder.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  root = zanfuzz::MakeFixtureFolder("zandrives_fuzz.");
  for (const char* name : {"Sunset.ans", "sunset two.ans", "SUNSET.ANS.BAK", "a+b.ans", ".hidden.ans", "ZANC.EX_"}) {
    Touch(root + "/" + name);
  }
  mkdir((root + "/sub").c_str(), 0755);
  mkdir((root + "/sub/deeper dir").c_str(), 0755);
  Touch(root + "/sub/Inner.txt");
  if (chdir((root + "/sub").c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 512) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  FolderComesAndGoes(input);

  for (machine::Wildcards w : {machine::Wildcards::kRefused, machine::Wildcards::kAllowedInLastName}) {
    machine::DosPath path;
    if (machine::ParseDosPath(input, w, path) != machine::DosError::kNone) continue;
    for (std::size_t i = 0; i < path.names.size(); ++i) {
      std::string_view name = path.names[i];
      Check(!name.empty(), "empty name");
      for (char c : name) {
        auto b = static_cast<std::uint8_t>(c);
        Check(b != '\\' && b != '/', "separator in a name");
        bool wildcard = b == '*' || b == '?';
        bool may = w == machine::Wildcards::kAllowedInLastName && i + 1 == path.names.size();
        Check(!machine::IsForbiddenNameByte(b) || (wildcard && may), "forbidden byte passed");
      }
    }
  }

  // The input as the names of one directory, split at newlines.
  std::set<std::string> unique;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t nl = input.find('\n', start);
    std::string name(input.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
        name.find('\0') == std::string::npos) {
      unique.insert(name);
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::vector<std::string> hosts(unique.begin(), unique.end());
  std::vector<std::string> dos = machine::ShortNamesOf(hosts);
  std::set<std::string> distinct;
  for (const std::string& d : dos) {
    Check(machine::IsValidShortName(d), "alias is no 8.3 name");
    Check(!machine::IsDeviceName(d), "a host file is given a device's name");
    Check(distinct.insert(d).second, "two entries share a DOS name");
    machine::FcbName fcb = machine::ToFcbName(d);
    Check(machine::FcbMatches(fcb, fcb), "a name does not match itself");
    Check(machine::FcbMatches(machine::ToFcbName("*.*"), fcb), "*.* misses a name");
  }
  (void)machine::FcbMatches(machine::ToFcbName(input), machine::ToFcbName("SUNSET.ANS"));

  machine::Drives drives(root);
  std::string host;
  machine::DosPath parsed;
  bool absolute = machine::ParseDosPath(input, machine::Wildcards::kRefused, parsed) == machine::DosError::kNone &&
                  parsed.absolute;
  if (drives.Resolve(input, host) == machine::DosError::kNone && absolute) {
    Check(host.compare(0, root.size(), root) == 0, "an absolute path left drive C:");
  }
  bool exists = false;
  if (drives.ResolveForCreate(input, host, exists) == machine::DosError::kNone && absolute) {
    Check(host.compare(0, root.size(), root) == 0, "a file would be made outside drive C:");
  }
  std::array<std::uint8_t, machine::kDtaBytes> dta{};
  int found = 0;
  for (auto e = drives.FindFirst(input, size > 0 ? data[0] : 0, dta); e == machine::DosError::kNone && found < 20;
       e = drives.FindNext(dta)) {
    ++found;
  }
  return 0;
}
