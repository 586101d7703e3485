// What zanpic is asked to do with each picture: the pictures its words
// name (a file, a folder's .ANS pictures, "-" for standard input) and the
// file each one's output goes to.
#pragma once

#include <string>
#include <vector>

namespace zanpic {

struct Picture {
  std::string path;    // as typed or found; for "-", the copy of standard input
  std::string shown;   // the name its messages use
  std::string output;  // empty: no file (showing, or "-" on standard output)
  std::string failed;  // why it is not run, found while listing; empty: run it
};

struct ListRequest {
  std::vector<std::string> words;  // files, folders and "-"
  bool recursive = false;          // a folder's subfolders too, mirrored under output_folder
  std::string extension;           // ".png" and the like; empty: nothing is written
  std::string output_folder;       // empty: each output beside its picture
  bool force = false;              // an existing output is replaced
};

// Every picture in the words' order, a folder's sorted by name. A word that
// names nothing is a picture that failed, so that it is told in its turn;
// two pictures with one output are one output and a failure. Makes the
// mirrored folders below output_folder.
std::vector<Picture> ListPictures(const ListRequest& request);

// Whether a host name is a picture's: its own extension is .ans, any case.
bool IsPictureName(const std::string& name);

// Why a picture cannot be typed, told before a session is spent on it: it
// must be a regular file this user can read. Empty when it can.
std::string WhyUnreadable(const std::string& path);

}  // namespace zanpic
