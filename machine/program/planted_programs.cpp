#include "machine/program/planted_programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "machine/disk/host_files.h"
#include "machine/disk/shared_folders.h"

namespace machine {
namespace {

// A folder that a user other than `owner` may write: through its group or
// others bits, or as its own owner when that is someone else (root aside,
// who may write anything anyway and is trusted).
bool OthersMayWrite(const std::string& folder, uid_t owner) {
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return true;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return true;
  return st.st_uid != owner && st.st_uid != 0 && (st.st_mode & S_IWUSR) != 0;
}

}  // namespace

std::string WhyNotRun(const std::string& host_path) {
  if (std::string link; PlantedLinkOnPath(host_path, link)) {
    return link + " is another user's link in a shared folder";
  }
  struct stat st {};
  if (stat(host_path.c_str(), &st) != 0) return {};  // nothing there: the start itself fails
  if ((st.st_mode & S_IWOTH) != 0) return "it is writable by others";
  if (st.st_uid == geteuid() || st.st_uid == 0) return {};
  std::string real = host_path;
  if (char* resolved = realpath(host_path.c_str(), nullptr); resolved != nullptr) {
    real = resolved;
    std::free(resolved);
  }
  for (const std::string& folder : {HostDirectoryOf(host_path), HostDirectoryOf(real)}) {
    if (OthersMayWrite(folder, st.st_uid)) {
      return "it belongs to user " + std::to_string(st.st_uid) + " and lies in a folder others can write";
    }
  }
  return {};
}

}  // namespace machine
