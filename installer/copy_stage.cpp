// The copy stage: the distribution files of the current directory ("*.??_"),
// each copied to the destination under its installed extension by a
// two-line batch file that the command interpreter runs, and the status area
// with the progress bar.
#include <cstddef>
#include <iterator>

#include "installer/installer.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/keys.h"

namespace {

struct ExtensionRow {
  const char* packed;
  const char* installed;
};

// Searched in this order; the first equal row wins.
constexpr ExtensionRow kExtensions[] = {
    // packed  installed
    {"DO_", "DOC"},
    {"NE_", "NEW"},
    {"EX_", "EXE"},
    {"DI_", "DIZ"},
    {"AN_", "ANS"},
    {"ZA_", "ZAN"},
};
static_assert(std::size(kExtensions) == 6);

constexpr std::uint8_t kFullBlock = 0xDB;
constexpr int kBarCells = 20;

// Where a directory search leaves the entry found: the disk transfer area
// at offset 80h of the prefix, its 32-bit size at offset 1Ah.
constexpr std::size_t kDta = 0x80;
constexpr std::size_t kDtaSize = 0x1A;

// The size of a normal file, found as DOS finds it; false when there is none.
bool FindFileSize(const Text& name, std::uint32_t& size) {
  error_value = 0;
  Text found = FindFirstFile(name, 0);
  if (error_value > 0 || found.empty()) return false;
  const std::uint8_t* bytes = program_segment_prefix + kDta + kDtaSize;
  size = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return true;
}

// PollKey, except that a key the terminal has only begun to send (a lone
// ESC, which the key decoder holds for a moment in case a sequence follows)
// is waited for: an ESC typed during one copy is seen before the next.
Text PollKeySettled() {
  Text key = PollKey();
  while (key.empty() && KeyBeingSent()) key = PollKey();
  return key;
}

void AbortOnBreak() { AbortInstallation(); }

}  // namespace

void InstallDistribution(const Text& path) {
  destination_path = path;
  if (!TakeOverOldBatch()) StopForForeignBatch();
  // Ctrl-C or a termination signal while the copies run ends as ESC does.
  SetBreakHandler(AbortOnBreak);
  ListDistributionFiles();
  MoveCursor(8, 9);
  UseColour(kWhiteOnCyan);
  PrintText("Installing Application Now. Press [ESC] to abort installation.");
  MoveCursor(14, 15);
  UseColour(kYellowOnCyan);
  PrintText("Status");
  MoveCursor(14, 30);
  UseColour(kDarkGreyOnCyan);
  PrintText(Repeated(kFullBlock, kBarCells));
  for (int i = 1; i <= distribution_count; ++i) InstallOneFile(i, distribution_count);
  DeleteWorkFile("temp.bat");
  SetBreakHandler(nullptr);
}

bool OldBatchIsOurs() {
  error_value = 0;
  OpenForReading("TEMP.BAT");
  if (error_value > 0) {
    error_value = 0;
    return false;
  }
  bool ours = ReadLine() == Text("@ECHO OFF") && error_value == 0;
  // The copy line, read in pieces of at most 80 bytes: its start and its last five bytes.
  Text piece = ReadLine();
  ours = ours && (error_value == 0 || error_value == kLineCut) && piece.Left(6) == Text("@COPY ");
  Text tail = piece.Mid(piece.size() >= 5 ? piece.size() - 5 : 0);
  while (ours && error_value == kLineCut) {
    error_value = 0;
    piece = ReadLine();
    Text joined = piece.size() >= 5 ? piece : tail + piece;
    tail = joined.Mid(joined.size() >= 5 ? joined.size() - 5 : 0);
  }
  ours = ours && error_value == 0 && tail == Text(" >nul");
  // Then nothing at all.
  Text rest = ReadLine();
  ours = ours && error_value == kEndOfFile && rest.empty();
  CloseFile();
  error_value = 0;
  return ours;
}

bool TakeOverOldBatch() {
  error_value = 0;
  if (GetFileAttributes("TEMP.BAT") < 0) {
    bool none = error_value == 2;
    error_value = 0;
    return none;
  }
  if (!OldBatchIsOurs()) return false;
  DeleteWorkFile("TEMP.BAT", true);
  bool deleted = error_value == 0;
  error_value = 0;
  return deleted;
}

void ListDistributionFiles() {
  distribution_count = 0;
  error_value = 0;
  Text name = FindFirstFile("*.??_", 0);
  if (error_value > 0 || name.empty()) return;
  distribution_list[distribution_count++] = name;
  for (;;) {
    error_value = 0;
    name = FindNextFile();
    if (error_value > 0 || name.empty()) return;
    if (distribution_count == kMaxDistributionFiles) return;
    distribution_list[distribution_count++] = name;
  }
}

Text InstalledExtension(const Text& packed_extension) {
  for (const ExtensionRow& row : kExtensions) {
    if (packed_extension == Text(row.packed)) return Text(row.installed);
  }
  // A packed file of a kind the table does not know keeps its own name.
  return packed_extension;
}

void InstallOneFile(int i, int count) {
  Text name = distribution_list[i - 1];
  Text stem = name.DropRight(3);  // keeps the dot
  Text installed = InstalledExtension(name.Mid(stem.size()));
  Text destination_name = destination_path + stem + installed;
  bool batch_written = WriteCopyBatch(name, destination_name);

  // One look per pass: a key pressed while a copy runs waits for the next.
  Text key = PollKeySettled();
  if (extended_key_flag == 0 && key == Text::OfChar(kEscape)) AbortInstallation();

  MoveCursor(12, 23);
  UseColour(kYellowOnCyan);
  PrintText("Installing ");
  UseColour(kLightCyanOnCyan);
  PrintText(stem + installed);
  PrintText("      ");  // clears the end of a longer name shown before

  if (!batch_written) {
    // A TEMP.BAT that is not ours (a link, another installer's) is never run.
    ++failed_copies;
    ShowProgress(i, count);
    return;
  }
  RunProgram("C:\\COMMAND.COM", " /c TEMP.BAT");
  // The batch sends COPY's own messages to the null device, so the command
  // interpreter's exit code and the file that arrived are all there is to go by.
  std::uint8_t copy_code = error_value;
  if (copy_code != 0 || !CopyArrived(name, destination_name)) ++failed_copies;
  ShowProgress(i, count);
}

bool WriteCopyBatch(const Text& name, const Text& destination_name) {
  error_value = 0;
  OpenForWriting("TEMP.BAT");
  if (error_value > 0) return false;
  WriteText("@ECHO OFF\r\n");
  // A folder name with a blank in it (usual on Linux) is one word in quotes.
  bool blank = false;
  for (std::size_t i = 0; i < destination_name.size(); ++i) blank = blank || destination_name[i] == ' ';
  Text target = blank ? Text("\"") + destination_name + "\"" : destination_name;
  WriteText(Text("@COPY ") + name + " " + target + " >nul\r\n");
  bool written = error_value == 0;
  CloseFile();
  return written && error_value == 0;
}

bool CopyArrived(const Text& name, const Text& destination_name) {
  std::uint32_t source_size = 0;
  std::uint32_t copied_size = 0;
  if (!FindFileSize(name, source_size)) return false;
  if (!FindFileSize(destination_name, copied_size)) return false;
  return copied_size == source_size;
}

void ShowProgress(int i, int count) {
  // Rounded down to a multiple of 5; with at most 20 files every file adds a cell.
  int percentage = 100 * i / count;
  int cells = percentage / 5;
  MoveCursor(14, 30);
  UseColour(kLightBlueOnCyan);
  PrintText(Repeated(kFullBlock, cells));
  MoveCursor(15, 35);
  UseColour(kBlackOnCyan);
  PrintText(FormatNumber(static_cast<std::int16_t>(cells * 5)));
  PrintText("%");
}
