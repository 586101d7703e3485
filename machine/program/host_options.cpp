/*
 * Gives the suite's programs their host-side manners: usage texts, a version line, error lines and
 * exit statuses. Two flags, read from the environment during static initialization, record who
 * started the process, and the other functions choose their behaviour by them. AnswerHostOptions
 * belongs at a program's start: it either prints to standard output and exits, or returns so that
 * the program can run. RefuseOption takes the same usage text to standard error and does not
 * return.
 */
#include "machine/program/host_options.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/session/session.h"

#ifndef ZAN_VERSION
// Must be a string literal when the build defines it, since PrintVersion prints it with %s.
#define ZAN_VERSION "unknown"
#endif

namespace machine {
namespace {

// Both members point at string literals, so the table owns no memory. The text is a plain C string
// because fputs needs its terminating NUL.
struct Usage {
  std::string_view program;
  const char* text;
};

// Kept short: the manual pages hold the rest.
const Usage kUsages[] = {
    {"zanpro",
     "Usage: zanpro [FOLDER] [S | SECONDS]\n"
     "Browse the ANSI art pictures (*.ANS) of FOLDER (else the current folder)\n"
     "and view them as MS-DOS painted them.\n"
     "  S          sort the list by name first\n"
     "  SECONDS    a slide show instead, SECONDS seconds a picture\n"
     "\n"
     "Browser keys: Up, Down, PgUp, PgDn, Home, End, a letter to jump, ALT-S sort,\n"
     "ALT-K delete, ENTER view, ESC quit. On a shown picture: F1 and F5 export,\n"
     "F2 edit ($VISUAL, $EDITOR without ZANPRO.DEF), Up, Down, PgUp, PgDn, Home\n"
     "and End scroll a picture taller than the screen, any other key goes back\n"
     "to the list. Ctrl-C quits at any time.\n"
     "Needs a terminal of at least 80x25. ZAN names the program directory (an\n"
     "installed zanpro knows its own). See zanpro(1).\n"},
    {"zanc",
     "Usage: zanc (started by zanpro only)\n"
     "Converts the picture on the PC screen into KW message text (zanpro's F1).\n"
     "Started by hand it refuses with \"Error 12\". See zanc(1).\n"},
    {"zanclong",
     "Usage: zanclong (started by zanpro only)\n"
     "Converts the picture on the PC screen into KW colour text, one line a row\n"
     "(zanpro's F5). Started by hand it refuses with \"Error 12\". See zanclong(1).\n"},
    {"zaninst",
     "Usage: zaninst\n"
     "Installs ZAN Pro from the distribution folder it is started in: asks for an\n"
     "existing destination folder and copies the programs there. ENTER with no\n"
     "destination leaves without copying, ESC stops the copy, Ctrl-C ends it at\n"
     "any time. Needs a terminal of at least 80x25. See zaninst(1).\n"},
    {"zancom",
     "Usage: zancom /C COMMAND [ARGUMENT...]\n"
     "The suite's command interpreter: carries out one command through its ANSI\n"
     "console driver and ends (TYPE, COPY, ECHO, REM, CLS or a batch file).\n"
     "  zancom /C TYPE picture.ans    shows a picture as MS-DOS typed it\n"
     "Ctrl-C ends it. See zancom(1).\n"},
    {"zanrun",
     "Usage: zanrun [--keys KEYS] [--screen FILE] [--text] [--png FILE] [--all]\n"
     "              [--font FILE] [--cell-width 8|9] [--bright-background]\n"
     "              [--screen-in FILE] [--clock-rate N] [--timeout SECONDS]\n"
     "              [--] PROGRAM [ARG...]\n"
     "Runs a program of the suite without a terminal, types KEYS whenever it\n"
     "waits for a key, and writes the screen at the end: as an image, as text\n"
     "or as a PNG picture; with --all the rows scrolled off come first.\n"
     "Exit status: PROGRAM's, 124 on time-out, 125 for zanrun's own errors.\n"
     "See zanrun(1).\n"},
    {"zansauce",
     "Usage: zansauce [--json] PICTURE\n"
     "Prints the artist's record (SAUCE) at the end of an ANSI art picture: title,\n"
     "author, group, date, size, width, iCE colours, letter spacing, aspect, font,\n"
     "comments; one field a line, or one JSON object with --json.\n"
     "Exit status: 0 a record printed, 1 none in the picture or an error, 2 a\n"
     "wrong option. See zansauce(1).\n"},
};

// Read as the process begins: the program's start takes the tail out of the
// environment, so that it does not reach the program's own children, and a
// new session's owner drops the runner's variables.
const bool started_by_loader = std::getenv(kTailVariable) != nullptr;
// Kept apart from the loader flag: StartedFromShell needs both to be false, while HostExitStatus
// looks at the loader flag alone, so a program under the runner still reports its real status.
const bool started_by_runner = std::getenv(kWakeVariable) != nullptr;

// Looks for an exact match of the name; a program missing from the table prints nothing, so a new
// one needs its own entry in kUsages.
void PrintUsageTo(std::string_view program, std::FILE* stream) {
  for (const Usage& u : kUsages) {
    if (u.program == program) {
      std::fputs(u.text, stream);
      return;
    }
  }
}

}  // namespace

bool StartedByLoader() { return started_by_loader; }

bool StartedFromShell() { return !started_by_loader && !started_by_runner; }

// With standard output redirected to a file, a program started from a shell gets true; under the
// runner it is false whatever the output is. isatty also gives 0 on an error, such as a closed
// descriptor.
bool ErrorsToStandardError() { return StartedFromShell() && isatty(STDOUT_FILENO) == 0; }

void PrintHostError(std::string_view program, std::string_view subject, std::string_view message) {
  std::string line(program);
  line += ": ";
  if (!subject.empty()) line.append(subject).append(": ");
  line.append(message).push_back('\n');
  // Flushed first so that output printed before the error also appears before it when both streams
  // go to the same place.
  std::fflush(stdout);
  std::fputs(line.c_str(), stderr);
}

int HostExitStatus(int host_status) { return started_by_loader ? 0 : host_status; }

// For zansauce and --x the first line reads "zansauce: unknown option: --x", and the usage follows
// it. The status 2 does not pass through HostExitStatus, so it is not turned into 0 under the
// loader.
void RefuseOption(std::string_view program, std::string_view option) {
  std::string message = "unknown option: ";
  message.append(option);
  PrintHostError(program, "", message);
  PrintUsageTo(program, stderr);
  std::exit(2);
}

void PrintUsage(std::string_view program) { PrintUsageTo(program, stdout); }

void PrintVersion(std::string_view program) {
  // A string_view need not end in a NUL, so its length goes along as the precision, which printf
  // takes as an int.
  std::printf("%.*s (ZAN suite) %s\n", static_cast<int>(program.size()), program.data(), ZAN_VERSION);
}

void AnswerHostOptions(int argc, char** argv, std::string_view program) {
  // Exactly one argument counts: "zancom --help" is answered, "zancom --help x" is left to the
  // program. The check also makes argv[1] valid below. Only the loader is excluded, so a program
  // under the runner still answers.
  if (argc != 2 || StartedByLoader()) return;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintUsage(program);
  } else if (std::strcmp(argv[1], "--version") == 0) {
    PrintVersion(program);
  } else {
    return;
  }
  // The flush forces the text out before ferror is asked, so that a failed write, as on a full
  // disk, gives status 1 instead of passing unnoticed at exit.
  std::fflush(stdout);
  std::exit(std::ferror(stdout) ? 1 : 0);
}

}  // namespace machine
