// The host's trash as freedesktop.org desktops keep it: a deleted file is
// moved, with a note of where it came
// from and when, so that the desktop's trash or trash-restore gives it back.
#pragma once

#include <sys/types.h>

#include <string>

namespace machine {

enum class TrashOutcome {
  kMoved,    // in the trash, with its .trashinfo
  kNoTrash,  // no trash can be made for this file: the caller deletes it
  kFailed,   // the file is where it was; `error` says why (an errno)
};

// Moves the file (a link itself, not its target) to the home trash
// ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash) when it lies on
// that trash's filesystem, else to its filesystem's top-level trash
// ($topdir/.Trash/$uid when $topdir/.Trash is a sticky folder and no link,
// else $topdir/.Trash-$uid). The .trashinfo is made exclusively before the
// file is moved, and the file never lands over another.
// `home_trash` is the home trash's folder (Settings::home_trash), "" for none.
TrashOutcome MoveToTrash(const std::string& host_path, const std::string& home_trash, int& error);

// The trash of the filesystem whose top folder is `top_dir`, made if need
// be, or "" when the rules allow none (a .Trash that is a link or not
// sticky is passed over; a .Trash-$uid that is a link, no folder or not the
// user's is refused).
std::string TopDirectoryTrash(const std::string& top_dir, uid_t uid);

// A path as a .trashinfo's Path holds it: every byte but the unreserved
// ones and '/' percent-encoded.
std::string PercentEncodedPath(const std::string& path);

}  // namespace machine
