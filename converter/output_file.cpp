// The work file is named ZANTMPnn.$$$ (nn from 00) in the output's own
// directory, so that the rename that replaces the old file stays inside one
// directory and one drive.
#include "converter/output_file.h"

#include <cstddef>
#include <cstdint>

#include "platform/dos.h"
#include "platform/files.h"

namespace {

constexpr int kWorkNameTries = 100;
constexpr std::size_t kWorkNameLength = 12;  // ZANTMPnn.$$$

// Program-wide state of the output.
Text output_path;
Text work_path;
bool work_file_made = false;  // the work file exists and is ours to delete
bool channel_open = false;    // the file channel holds the work file
bool output_failed = true;

// The drive and directories of a path, with their closing separator.
Text DirectoryOf(const Text& path) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') end = i + 1;
  }
  return path.Left(end);
}

Text WorkName(int n) {
  Text name = "ZANTMP";
  name += static_cast<std::uint8_t>('0' + n / 10);
  name += static_cast<std::uint8_t>('0' + n % 10);
  name += ".$$$";
  return name;
}

}  // namespace

void OpenOutput(const Text& path) {
  output_path = path;
  work_file_made = false;
  channel_open = false;
  output_failed = true;
  if (path.empty()) return;
  // A rename replaces a read-only file as readily as any other, so the
  // read-only test has to come first.
  int attributes = GetFileAttributes(path);
  if (attributes >= 0 && (attributes & (kAttributeReadOnly | kAttributeDirectory)) != 0) return;
  Text directory = DirectoryOf(path);
  // A work path cut at 80 characters would name some other file.
  if (directory.size() + kWorkNameLength > Text::kCapacity) return;
  for (int n = 0; n < kWorkNameTries; ++n) {
    Text candidate = directory + WorkName(n);
    if (GetFileAttributes(candidate) >= 0) continue;  // someone's file: never emptied
    error_value = 0;
    OpenForWriting(candidate);
    if (error_value > 0) return;  // missing directory, a name DOS refuses, no handle
    work_path = candidate;
    work_file_made = true;
    channel_open = true;
    output_failed = false;
    return;
  }
}

void WriteOutput(const Text& text) {
  if (output_failed) return;
  error_value = 0;
  WriteText(text);
  if (error_value > 0) output_failed = true;
}

bool FinishOutput() {
  if (channel_open) {
    error_value = 0;
    CloseFile();
    if (error_value > 0) output_failed = true;
    channel_open = false;
  }
  if (!output_failed) {
    error_value = 0;
    RenameFile(work_path, output_path);
    if (error_value > 0) output_failed = true;
  }
  if (output_failed && work_file_made) DeleteFile(work_path);
  work_file_made = false;
  return !output_failed;
}
