// Fuzzes the walk through a path's links (PlantedLinkOnPath) over a small
// fixture: a shared folder with links that loop, climb out, point at the root
// and at each other, and, where the fuzzer runs as root, links of another
// user. Invariants: the walk ends, and a link it names is a link of neither
// this user nor its folder's owner, lying in a shared folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/disk/host_files.h"
#include "machine/disk/shared_folders.h"
#include "testing/fuzz_fixture.h"

namespace {

std::string root;

using zanfuzz::Check;

// A link, made another user's where this process may give it away.
void Link(const char* target, const std::string& name, bool theirs) {
  if (symlink(target, (root + "/" + name).c_str()) != 0) return;
  if (theirs) (void)!lchown((root + "/" + name).c_str(), 65534, 65534);
}

void MakeFixture() {
  root = zanfuzz::MakeFixtureFolder("zan-path-walk-fuzz-");
  for (const char* folder : {"/private", "/sticky", "/sticky/deep", "/plain"}) mkdir((root + folder).c_str(), 0755);
  chmod((root + "/sticky").c_str(), 01777);
  chmod((root + "/sticky/deep").c_str(), 01777);
  if (std::FILE* f = std::fopen((root + "/private/notes.txt").c_str(), "w")) std::fclose(f);
  Link("../private", "sticky/pl", true);
  Link("/", "sticky/top", true);
  Link("../..", "sticky/deep/up", true);
  Link("pl/../deep/up", "sticky/chain", true);
  Link("loop", "sticky/loop", false);
  Link("../sticky/pl", "plain/mine", false);
  Link("nowhere", "sticky/dangling", false);
  Link("../private", "sticky/ok", false);
  if (chdir(root.c_str()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (root.empty()) MakeFixture();
  const std::string path(reinterpret_cast<const char*>(data), size);
  if (path.find('\0') != std::string::npos) return 0;  // no host path holds one
  std::string link;
  if (!machine::PlantedLinkOnPath(path, link)) return 0;
  struct stat entry {}, folder {};
  Check(lstat(link.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode), "what the walk names is a link");
  Check(stat(machine::HostDirectoryOf(link).c_str(), &folder) == 0 && machine::IsSharedFolder(folder),
        "the link lies in a shared folder");
  Check(entry.st_uid != geteuid() && entry.st_uid != folder.st_uid, "the link is neither the user's nor the folder owner's");
  return 0;
}
