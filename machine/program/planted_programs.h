// Programs another user could have planted: the suite starts none of them
// (docs/design.md, 5). A program is refused when it is writable by others
// (o+w), when a link on its path lies in a shared folder and belongs to
// neither this user nor that folder's owner, or when it belongs to neither
// this user nor root and lies in a folder that users other than its owner
// can write. The user's own programs in the user's own folders run,
// group-writable or not.
#pragma once

#include <string>

namespace machine {

// Why the program at `host_path` is not to be run; empty when it may be.
std::string WhyNotRun(const std::string& host_path);

}  // namespace machine
