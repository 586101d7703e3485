// Shared folders: sticky folders writable by group or others (as /tmp),
// where another user may plant files and links. What the suite writes, and
// every program it starts, keeps the rules of the host's protected_regular=2,
// protected_fifos=2 and protected_symlinks=1 there, whatever the host sets
// (docs/design.md, 5).
#pragma once

#include <sys/stat.h>

#include <string>

#include "machine/disk/dos_errors.h"

namespace machine {

bool IsSharedFolder(const struct stat& folder);

// What a shared folder's entry may be written as: a regular file or a fifo
// of this user or of the folder's owner with a single link, and a link only
// one of them made. `entry` is the entry's lstat; a link's target is judged
// by the folder it is in. Outside shared folders: no refusal here.
DosError RefusedInSharedFolder(const std::string& host_path, const struct stat& entry);

// The path walked name by name as the kernel walks it, links followed
// (their own targets walked too, at most 40): true, with the link's path in
// `link`, when a link met on the way, the last name included, lies in a
// shared folder and belongs to neither this user nor that folder's owner
// (a relative path's link is named relative too).
// A walk that ends early (a missing name, a loop, a folder not searchable)
// finds nothing: the open that follows fails there itself.
bool PlantedLinkOnPath(const std::string& path, std::string& link);

}  // namespace machine
