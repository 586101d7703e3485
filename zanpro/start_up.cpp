// Start-up: the command text into the slide delay and the sort switch, the
// program directory from ZAN (or the install), the file list, then the slide
// show or the browser. Neither of those returns.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/host_install.h"
#include "zanpro/zanpro.h"

namespace {

const Text kZanMissing = "Your path to your ZAN files needs to be 'SET'. See (ZANPRO.DOC)";
const Text kZanTooLong = "ZAN names no folder, and is too long to be a DOS path. See (ZANPRO.DOC)";
// What a DOS path of the program directory leaves room for: "\ZANCLONG.EXE".
constexpr std::size_t kZanRoom = Text::kCapacity - 13;
const Text kNoPictures = "There are no *.ANS pictures in this directory.";

// Kept short: the manual page holds the rest.
constexpr std::string_view kUsage =
    "Usage: zanpro [FOLDER | PICTURE] [S | SECONDS]\n"
    "Browse the ANSI art pictures (*.ANS) of FOLDER (else the current folder,\n"
    "or PICTURE's folder with the bar on it) and view them as MS-DOS painted them.\n"
    "  S          sort the list by name first\n"
    "  SECONDS    a slide show instead, SECONDS seconds a picture\n"
    "\n"
    "Browser keys: Up, Down, PgUp, PgDn, Home, End, a letter to jump, ALT-S sort,\n"
    "ALT-K delete, ENTER view, ESC quit. On a shown picture: F1 and F5 export,\n"
    "F2 edit ($VISUAL, $EDITOR without ZANPRO.DEF), Up, Down, PgUp, PgDn, Home\n"
    "and End scroll a picture taller than the screen, any other key goes back\n"
    "to the list. Ctrl-C quits at any time.\n"
    "Needs a terminal of at least 80x25. ZAN names the program directory (an\n"
    "installed zanpro knows its own). See zanpro(1).\n";

// The DOS command tail, cut to 80 characters, without the blanks around it.
Text CommandText() {
  std::size_t count = program_segment_prefix[0x80];
  if (count > Text::kCapacity) count = Text::kCapacity;
  return Text(reinterpret_cast<const char*>(program_segment_prefix + 0x81), count);
}

void ReadOptions() {
  Text command_text = CommandText();
  if (command_text.empty()) return;
  command_text = command_text.Trimmed();
  if (command_text == "S") {
    sort_switch = true;
    return;
  }
  slide_delay = NumberRule(command_text);
}

// Every string of the environment is examined: a Linux shell's environment
// holds far more than the 25 strings DOS programs used to look at, in an
// order the user does not choose. Without ZAN, an installed copy takes the
// program directory it was installed with.
void LookUpZan() {
  bool found = false;
  for (int n = 1; !found; ++n) {
    const char* string = EnvironmentString(n);
    if (string == nullptr) break;
    Text candidate(string);  // cut to 80 characters
    if (candidate.Left(4) == "ZAN=") {
      // A ZAN of any length is the drive Z: made at start; one that names
      // no folder is taken as it is, where a program name still fits after it.
      program_directory = ZanDrive().empty() ? candidate.Mid(4) : ZanDrive();
      if (ZanDrive().empty() && std::strlen(string) > 4 + kZanRoom) {
        PrintText(kZanTooLong);
        NewLine();
        EndProgram(1);
      }
      found = true;
    }
  }
  if (!found) {
    program_directory = ZanDrive().empty() ? InstalledProgramDirectory() : ZanDrive();
    found = !program_directory.empty();
  }
  if (!found) {
    if (ErrorsToStandardError()) {
      PrintHostError("zanpro", "", kZanMissing.view());
    } else {
      PrintText(kZanMissing);
      NewLine();
    }
    EndProgram(HostExitStatus(1));
  }
  if (program_directory.empty() || program_directory[program_directory.size() - 1] != '\\') {
    program_directory += '\\';
  }
}

// A number as the number rule reads it: an optional minus, then digits.
bool IsNumberText(const char* word) {
  std::size_t length = std::strlen(word);
  std::size_t digits = word[0] == '-' ? 1 : 0;
  if (length <= digits || length > 6) return false;
  for (std::size_t i = digits; i < length; ++i) {
    if (word[i] < '0' || word[i] > '9') return false;
  }
  return true;
}

// From a host command line, "zanpro DIR" and "zanpro DIR N" browse DIR:
// the program starts there, and what follows DIR is the command text;
// "zanpro PICTURE" browses the picture's folder with the bar on it. "S"
// and numbers keep their meaning; "--" or "-" and a letter is an option
// zanpro lacks, and a word that names nothing is an error. A command line
// the suite's loader hands over keeps DOS's meaning. Returns the words
// left for the command tail.
int BrowseFolderOfCommandLine(int argc, char** argv) {
  if (argc < 2 || StartedByLoader()) return argc;
  const char* word = argv[1];
  if (std::strcmp(word, "S") == 0 || IsNumberText(word)) return argc;
  // Blanks alone are no name: DOS's reading trims them away.
  if (word[std::strspn(word, " ")] == '\0') return argc;
  if (word[0] == '-' && (word[1] == '-' || (word[1] >= 'a' && word[1] <= 'z') || (word[1] >= 'A' && word[1] <= 'Z'))) {
    RefuseOption("zanpro", kUsage, word);
  }
  if (int error = 0; EnterHostFolder(word, error)) {
    if (error != 0) {
      PrintHostError("zanpro", word, std::strerror(error));
      std::exit(1);
    }
    argv[1] = argv[0];
    return argc - 1;
  }
  // A picture: its folder, with the bar on it.
  if (int error = 0; EnterFolderOfHostFile(word, error)) {
    if (error != 0) {
      PrintHostError("zanpro", word, std::strerror(error));
      std::exit(1);
    }
    const char* slash = std::strrchr(word, '/');
    start_picture = slash != nullptr ? slash + 1 : word;
    argv[1] = argv[0];
    return argc - 1;
  }
  PrintHostError("zanpro", word, "no such folder");
  std::exit(1);
}

}  // namespace

// Text to a signed 16-bit number; anything that is not one gives 0.
std::int16_t NumberRule(const Text& text) {
  std::size_t length = text.size();
  if (length < 1 || length > 6) return 0;
  if (length == 6 && text[0] != '-') return 0;
  std::int32_t sum = 0;
  std::int32_t place = 1;
  bool negative = false;
  for (std::size_t k = 1; k <= length; ++k) {
    std::uint8_t c = text[length - k];
    if (c == '-' && k == length) {
      negative = true;
      continue;
    }
    if (c < '0' || c > '9') return 0;
    std::int32_t value = (c - '0') * place;
    if (value > 32767) return 0;
    sum += value;
    if (sum > 32767) return 0;
    place *= 10;
  }
  return static_cast<std::int16_t>(negative ? -sum : sum);
}

int main(int argc, char** argv) {
  AnswerHostOptions(argc, argv, "zanpro", kUsage);
  int words = BrowseFolderOfCommandLine(argc, argv);
  StartProgram(words, argv + (argc - words));
  ReadPacks();
  ReadOptions();
  LookUpZan();
  RequireTerminalFromShell("zanpro");
  // Ctrl-C, a hang-up or a termination signal leave as ESC does: the
  // terminal comes back and no work file stays behind.
  SetBreakHandler(ExitRoutine);
  ClearScreen();
  ScanFiles();
  std::atexit(ReportUnlistedPictures);
  std::atexit(ReportEditorFailure);
  if (list_count == 0) {
    PrintText(kNoPictures);
    NewLine();
    EndProgram(0);
  }
  if (sort_switch) SortList();
  if (slide_delay > 0) SlideShow();
  if (start_picture != nullptr) PutBarOn(DosNameOfHostFile(start_picture));
  DrawBrowserScreen();
  BrowserMainLoop();
}
