/*
 * Turns the words of a ListRequest into a flat list of pictures, each with its path, its output
 * and, where listing already found a reason, why it will not run. ListPictures makes the output
 * folder first, then hands each word to one Lister, whose Add names outputs and whose AddFolder
 * walks folders. The Lister's set of outputs spans all words, so a clash is found between folders
 * as well as within one. Trouble is stored in the list rather than thrown, so the remaining words
 * still get their turn.
 */
#include "zanpic/picture_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "machine/session/fd.h"

namespace zanpic {
namespace {

std::string BaseName(const std::string& path) {
  // Trailing slashes go first, so "art/x.ans/" gives "x.ans"; a lone "/" is kept by the loop and
  // ends as an empty name.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// mkdir -p; errno of the first failure, or 0.
int MakeFolders(const std::string& path) {
  // Starting at 1 keeps a leading "/" from giving an empty part: "/a/b" makes "/a", then "/a/b".
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  // EEXIST is also what mkdir says of a plain file, so only this check proves that the path ends
  // as a folder. An empty path skips the loop and fails here.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

struct Lister {
  const ListRequest& request;
  std::vector<Picture> pictures;
  std::set<std::string> outputs;

  // A picture at `path`; `relative` is where its output lies below the
  // output folder.
  void Add(const std::string& path, const std::string& relative) {
    Picture p{path, path, {}, {}};
    // With output folder "out" and ".png", a relative name "old/x.ans" goes to
    // "out/old/x.ans.png"; without a folder the extension is added to the path itself.
    if (!request.extension.empty()) {
      const std::string folder = request.output_folder;
      p.output = folder.empty() ? path + request.extension : Joined(folder, relative + request.extension);
      // One file by two names (./x.ans and x.ans) is one output.
      if (!outputs.insert(std::filesystem::path(p.output).lexically_normal().string()).second) {
        // The first picture keeps the output and the later one fails, so two sessions are not set
        // to write one file.
        p.failed = p.output + " is the output of a picture before it";
      }
    }
    pictures.push_back(std::move(p));
  }

  // A folder's pictures, sorted by name, then its subfolders' when recursive.
  void AddFolder(const std::string& folder, const std::string& relative) {
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) {
      // A folder that cannot be opened stands in the list as one failed picture.
      pictures.push_back({folder, folder, {}, std::strerror(errno)});
      return;
    }
    std::vector<std::string> files, folders;
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      // Links to folders are not followed, so that no loop is walked.
      if (lstat(Joined(folder, name).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        folders.push_back(name);
      } else if (IsPictureName(name)) {
        files.push_back(name);
      }
    }
    // Closed before the recursion below, so a deep tree does not hold a descriptor open for each
    // level.
    closedir(d);
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const std::string& f : files) Add(Joined(folder, f), Joined(relative, f));
    if (!request.recursive) return;
    for (const std::string& f : folders) {
      const std::string below = Joined(relative, f);
      if (!request.output_folder.empty() && !request.extension.empty()) {
        // The mirrored folder must exist before a session writes into it. If it cannot be made,
        // the whole subtree is skipped and told as one failure.
        if (const int e = MakeFolders(Joined(request.output_folder, below)); e != 0) {
          pictures.push_back({Joined(folder, f), Joined(folder, f), {},
                              Joined(request.output_folder, below) + ": " + std::strerror(e)});
          continue;
        }
      }
      AddFolder(Joined(folder, f), below);
    }
  }
};

}  // namespace

std::string WhyUnreadable(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. The type is then asked of the open descriptor, not
  // of the name again.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  machine::Fd file(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  return {};
}

bool IsPictureName(const std::string& name) {
  // A name that is only ".ans" has nothing before its extension and does not count.
  if (name.size() <= 4) return false;
  std::string ext = name.substr(name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".ans";
}

std::vector<Picture> ListPictures(const ListRequest& request) {
  Lister lister{request, {}, {}};
  if (!request.output_folder.empty() && !request.extension.empty()) {
    if (const int e = MakeFolders(request.output_folder); e != 0) {
      // Without the output folder no word is looked up; each becomes one failure with the same
      // reason.
      for (const std::string& w : request.words) {
        lister.pictures.push_back({w, w, {}, request.output_folder + ": " + std::strerror(e)});
      }
      return lister.pictures;
    }
  }
  for (const std::string& word : request.words) {
    if (word == "-") {
      // The path stays "-" until main puts the copy's path there, and the empty output holds even
      // when an extension is set.
      lister.pictures.push_back({word, "standard input", {}, {}});
      continue;
    }
    struct stat st {};
    // Unlike the walk, stat follows links, so a link to a folder named by hand is listed as that
    // folder.
    if (stat(word.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      lister.AddFolder(word, "");
    } else {
      // Named by hand, any file is tried; why it cannot be is told when it is run.
      lister.Add(word, BaseName(word));
    }
  }
  return lister.pictures;
}

}  // namespace zanpic
