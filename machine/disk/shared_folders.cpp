/*
 * Judges entries in sticky folders that others can write to, by who owns them. One check takes a
 * single entry and, if it is a link, goes on to the file it finally leads to; the other walks a
 * path name by name and stops at the first link that fails the same ownership test. Both read the
 * file system afresh on each call and keep nothing between calls.
 */
#include "machine/disk/shared_folders.h"

#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <string_view>
#include <vector>

#include "machine/disk/host_files.h"

namespace machine {
namespace {

bool OursOrTheFoldersOwners(const struct stat& entry, const struct stat& folder) {
  return entry.st_uid == geteuid() || entry.st_uid == folder.st_uid;
}

DosError RefusedInSharedFolder(const std::string& host_path, const struct stat& entry, int depth) {
  struct stat folder {};
  if (stat(HostDirectoryOf(host_path).c_str(), &folder) != 0 || !IsSharedFolder(folder)) {
    // A link outside a shared folder still goes on, since its target may lie in one.
    if (!S_ISLNK(entry.st_mode) || depth > 8) return DosError::kNone;
  } else if (!OursOrTheFoldersOwners(entry, folder)) {
    return DosError::kAccessDenied;
  } else if (S_ISREG(entry.st_mode) && entry.st_nlink > 1) {
    // A second hard link means the file also has a name elsewhere, so its owner need not be who
    // put it here.
    return DosError::kAccessDenied;
  }
  if (!S_ISLNK(entry.st_mode)) return DosError::kNone;
  char* target = realpath(host_path.c_str(), nullptr);
  if (target == nullptr) return DosError::kNone;  // dangling: judged when something is made there
  std::string resolved = target;
  std::free(target);
  struct stat seen {};
  if (lstat(resolved.c_str(), &seen) != 0) return DosError::kNone;
  return RefusedInSharedFolder(resolved, seen, depth + 1);
}

// The kernel's own bound on the links of one walk.
constexpr int kMostLinks = 40;

// Empty pieces are dropped, so "a//b/" gives a, b. With x still waiting, a target "../p" makes the
// queue "..", p, x.
void PushNamesInFront(std::deque<std::string>& names, std::string_view path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > i) parts.emplace_back(path.substr(i, slash - i));
    i = slash + 1;
  }
  names.insert(names.begin(), parts.begin(), parts.end());
}

}  // namespace

bool IsSharedFolder(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

DosError RefusedInSharedFolder(const std::string& host_path, const struct stat& entry) {
  return RefusedInSharedFolder(host_path, entry, 0);
}

bool PlantedLinkOnPath(const std::string& path, std::string& link) {
  // Where the walk stands: "/" or "." with the folders entered after it,
  // none of them a link, so that ".." can be taken by dropping one.
  bool absolute = !path.empty() && path[0] == '/';
  std::string base = absolute ? "" : ".";
  std::vector<std::string> entered;
  std::deque<std::string> names;
  PushNamesInFront(names, path);
  int links = 0;
  auto folder = [&] {
    std::string f = base;
    for (const std::string& name : entered) f += "/" + name;
    return f.empty() ? std::string("/") : f;
  };
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (!entered.empty()) {
        entered.pop_back();
      } else if (!absolute) {
        // From "." this gives "./.."; an absolute walk stays at the root instead.
        base += "/..";  // above where a relative walk began
      }
      continue;
    }
    const std::string here_folder = folder();
    const std::string here = (here_folder == "/" ? "" : here_folder) + "/" + name;
    struct stat entry {};
    if (lstat(here.c_str(), &entry) != 0) return false;
    if (!S_ISLNK(entry.st_mode)) {
      entered.push_back(name);
      continue;
    }
    // Counted over the whole walk, so a link to itself ends at the 41st step.
    if (++links > kMostLinks) return false;
    struct stat shared {};
    if (stat(here_folder.c_str(), &shared) == 0 && IsSharedFolder(shared) && !OursOrTheFoldersOwners(entry, shared)) {
      link = here.compare(0, 2, "./") == 0 ? here.substr(2) : here;  // as a relative path was given
      return true;
    }
    // The spare byte tells a whole target from a cut one: a read that fills the buffer ends the
    // walk.
    std::string target(static_cast<std::size_t>(entry.st_size > 0 ? entry.st_size : 255) + 1, '\0');
    const ssize_t n = readlink(here.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return false;
    target.resize(static_cast<std::size_t>(n));
    // A relative target continues from the folder holding the link, whose own name was never
    // entered.
    if (target[0] == '/') {
      absolute = true;
      base.clear();
      entered.clear();
    }
    PushNamesInFront(names, target);
  }
  return false;
}

}  // namespace machine
