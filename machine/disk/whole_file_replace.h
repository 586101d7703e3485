// The one way the suite replaces a whole file (an export, a runner's
// picture or recording): the new content is written beside the old file and
// renamed over it, so that a failure at any point leaves the old file whole.
#pragma once

#include <functional>
#include <string>

#include "machine/disk/dos_errors.h"

namespace machine {

// Why a replace failed: the DOS code and a few words for a user.
struct ReplaceError {
  DosError code = DosError::kNone;
  std::string why;
  bool failed() const { return code != DosError::kNone; }
};

// Writes the whole content into the descriptor it is given (it must not
// close it); an error, or none.
using ContentWriter = std::function<ReplaceError(int fd)>;

// What becomes of the other names of a file with more than one link.
enum class OtherLinks {
  // They see the new content: the file is rewritten in place (the DOS
  // programs' exports, whose users link them elsewhere).
  kFollow,
  // They keep the old file: only this name is replaced, so that no failure
  // ever touches the old file (the runner's outputs).
  kKeepOld,
};

// Whether the new content reaches the disk before it takes the old file's
// name: a user's export is synced; a runner's picture, which can be drawn
// again, is not (a crash may then leave it empty, never half the old file).
enum class Durability { kSynced, kUnsynced };

// Replaces the regular file at `host_path`, or makes it, with what `write`
// writes. Refused (5, with the reason): a link met anywhere on the path
// that another user planted in a shared folder, another user's file or a
// file of two links in a shared folder, a link as the last name unless it
// and its target belong to the user (then the target is replaced), a
// dangling link, a directory, a device or a pipe, a read-only file.
//
// The new content goes to a file in the same host folder that takes the old
// file's mode, owner and group where the user may set them, and is renamed
// over it; it has no name while it is written where the file system allows,
// then an unforeseeable one, so names planted in advance cannot block it.
// With kFollow, a file with more than one link (outside shared folders), or
// one in a folder that takes no new file, is rewritten in place after a
// free-space check: links stay, but a crash in the middle can leave that
// file partial.
ReplaceError ReplaceWholeFile(const std::string& host_path, OtherLinks links, Durability durability,
                              const ContentWriter& write);

}  // namespace machine
