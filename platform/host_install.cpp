#include "platform/host_install.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

// Filled in the installed executable by installer/fix_program_directory.cpp;
// volatile, so that the compiler never reads the build's empty copy instead.
extern "C" {
volatile char zan_install_slot[kInstallSlotMarkerLength + kInstallSlotPathBytes + 1] = "ZAN-PROGRAM-DIRECTORY:";
}

Text InstalledProgramDirectory() {
  std::string path;
  for (std::size_t i = kInstallSlotMarkerLength; i < sizeof zan_install_slot && zan_install_slot[i] != '\0'; ++i) {
    path.push_back(zan_install_slot[i]);
  }
  return Text(path);
}

namespace {

// A program name without a slash, found on PATH as the shell would.
std::string OnPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return name;
}

}  // namespace

Text HostEditor() {
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr) continue;
    std::string_view v = value;
    std::size_t start = v.find_first_not_of(" \t");
    if (start == std::string_view::npos) continue;
    std::size_t end = v.find_first_of(" \t", start);
    return Text(OnPath(std::string(v.substr(start, end == std::string_view::npos ? end : end - start))));
  }
  return Text("/usr/bin/editor");
}
