#include "machine/disk/trash.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

namespace machine {
namespace {

constexpr int kNameTries = 1000;
constexpr std::size_t kInfoSuffixLength = sizeof ".trashinfo" - 1;

std::string Parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// A folder of the user's, made if it is not there: never a link, never
// another user's.
bool UsersFolder(const std::string& path, uid_t uid) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

// Every folder of the path made, as mkdir -p makes them (the last the user's).
bool MakeFolders(const std::string& path, uid_t uid) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return UsersFolder(path, uid);
}

// The filesystem a path would lie on: that of its nearest existing folder.
bool DeviceOf(std::string path, dev_t& device) {
  for (;;) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
      device = st.st_dev;
      return true;
    }
    if (path == "/" || path == ".") return false;
    path = Parent(path);
  }
}

// The highest folder above `folder` (absolute) on the same filesystem.
std::string TopDirectory(std::string folder, dev_t device) {
  while (folder != "/") {
    struct stat st {};
    const std::string up = Parent(folder);
    if (stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
    folder = up;
  }
  return folder;
}

// The name the file takes in the trash on the given try: its own, then
// "stem.2.ext" and so on; cut so that its .trashinfo's name fits.
std::string NameInTrash(const std::string& name, int attempt) {
  std::size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  std::string stem = name.substr(0, dot);
  const std::string ext = name.substr(dot);
  const std::string number = attempt > 1 ? "." + std::to_string(attempt) : "";
  const std::size_t room = NAME_MAX - kInfoSuffixLength;
  while (!stem.empty() && stem.size() + number.size() + ext.size() > room) {
    stem.pop_back();
    while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) stem.pop_back();
  }
  std::string result = stem + number + ext;
  return result.size() > room ? result.substr(result.size() - room) : result;
}

std::string DeletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The file moved under `target` unless a file is there already (EEXIST).
int MoveWithoutReplacing(const std::string& from, const std::string& target) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  // A filesystem without the flag: the name checked first.
  struct stat st {};
  if (lstat(target.c_str(), &st) == 0) return EEXIST;
  return rename(from.c_str(), target.c_str()) == 0 ? 0 : errno;
}

// The file into the trash folder: its .trashinfo made exclusively first,
// then the file moved under the same name; a name taken is tried again.
TrashOutcome MoveInto(const std::string& trash, const std::string& host_path, const std::string& name,
                      const std::string& recorded_path, int& error) {
  const std::string files = Join(trash, "files");
  const std::string info = Join(trash, "info");
  const uid_t uid = getuid();
  if (!UsersFolder(files, uid) || !UsersFolder(info, uid)) {
    error = errno;
    return TrashOutcome::kNoTrash;
  }
  const std::string note =
      "[Trash Info]\nPath=" + PercentEncodedPath(recorded_path) + "\nDeletionDate=" + DeletionDate() + "\n";
  for (int attempt = 1; attempt <= kNameTries; ++attempt) {
    const std::string in_trash = NameInTrash(name, attempt);
    const std::string info_path = Join(info, in_trash + ".trashinfo");
    const int fd = open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      error = errno;
      return TrashOutcome::kNoTrash;
    }
    const bool written = WriteAll(fd, note);
    error = errno;
    if (close(fd) != 0 && written) error = errno;
    if (!written) {
      unlink(info_path.c_str());
      return TrashOutcome::kFailed;
    }
    const int moved = MoveWithoutReplacing(host_path, Join(files, in_trash));
    if (moved == 0) return TrashOutcome::kMoved;
    unlink(info_path.c_str());
    if (moved == EEXIST) continue;
    error = moved;
    return moved == EXDEV ? TrashOutcome::kNoTrash : TrashOutcome::kFailed;
  }
  error = EEXIST;
  return TrashOutcome::kFailed;
}

}  // namespace

std::string PercentEncodedPath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                       b == '_' || b == '.' || b == '~' || b == '/';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

std::string TopDirectoryTrash(const std::string& top_dir, uid_t uid) {
  const std::string uid_text = std::to_string(uid);
  // An administrator's shared .Trash counts only as a sticky folder: a
  // link or an open folder would let another user read or swap its content.
  const std::string shared = Join(top_dir, ".Trash");
  struct stat st {};
  if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
    const std::string own = Join(shared, uid_text);
    if (UsersFolder(own, uid)) return own;
  }
  const std::string own = Join(top_dir, ".Trash-" + uid_text);
  return UsersFolder(own, uid) ? own : "";
}

TrashOutcome MoveToTrash(const std::string& host_path, const std::string& home_trash, int& error) {
  error = 0;
  struct stat file {};
  if (lstat(host_path.c_str(), &file) != 0) {
    error = errno;
    return TrashOutcome::kFailed;
  }
  const std::size_t slash = host_path.rfind('/');
  const std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  char* real = realpath(Parent(host_path).c_str(), nullptr);
  if (real == nullptr) {
    error = errno;
    return TrashOutcome::kNoTrash;
  }
  const std::string folder = real;
  std::free(real);
  const std::string absolute = Join(folder, name);

  const std::string& home = home_trash;
  dev_t home_device = 0;
  if (!home.empty() && DeviceOf(home, home_device) && home_device == file.st_dev) {
    if (MakeFolders(home, getuid())) {
      TrashOutcome outcome = MoveInto(home, host_path, name, absolute, error);
      if (outcome != TrashOutcome::kNoTrash) return outcome;
    }
  }
  const std::string top = TopDirectory(folder, file.st_dev);
  const std::string trash = TopDirectoryTrash(top, getuid());
  if (trash.empty()) {
    error = errno;
    return TrashOutcome::kNoTrash;
  }
  // In a top folder's trash the path is kept relative to that folder, so
  // that the disk still restores where it is mounted next.
  const std::string relative = top == "/" ? absolute.substr(1) : absolute.substr(top.size() + 1);
  return MoveInto(trash, host_path, name, relative, error);
}

}  // namespace machine
