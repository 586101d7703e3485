// zancom: the command interpreter that C:\COMMAND.COM names. It carries out
// "/C command" (switch and command in any case): TYPE, COPY, ECHO, REM, CLS
// and batch files, never handing anything to a host shell, and ends.
// Without /C there is nothing to do: the suite never starts it so, and from
// a shell (with no command, or /?) it prints its usage.
#include <string>
#include <string_view>
#include <vector>

#include "command/command_line.h"
#include "command/host_words.h"
#include "command/interpreter.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/dos_disk.h"
#include "platform/host.h"

namespace {

// Kept short: the manual page holds the rest.
constexpr std::string_view kUsage =
    "Usage: zancom /C COMMAND [ARGUMENT...]\n"
    "The suite's command interpreter: carries out one command through its ANSI\n"
    "console driver and ends (TYPE, COPY, ECHO, REM, CLS or a batch file).\n"
    "  zancom /C TYPE picture.ans    shows a picture as MS-DOS typed it\n"
    "Ctrl-C ends it. See zancom(1).\n";

}  // namespace

int main(int argc, char** argv) {
  AnswerHostOptions(argc, argv, "zancom", kUsage);
  if (!StartedByLoader()) {
    // DOS switches start with '/': a word with '-' first is a host option it lacks.
    if (argc > 1 && argv[1][0] == '-') RefuseOption("zancom", kUsage, argv[1]);
    // A tail that cannot be made is refused by the start below.
    std::string tail, error, command_line;
    if (TailFromHost(argc, argv, tail, error) && !command::CommandOfTail(tail, command_line)) {
      PrintUsage(kUsage);
      return 0;
    }
  }
  StartProgram(argc, argv, true);
  ReadPacks();
  // From a host shell the command line may be of any length (a path deep in
  // a collection): the whole of it, not the 126 bytes a prefix holds.
  std::string tail = StartedByLoader()
                         ? std::string(reinterpret_cast<const char*>(program_segment_prefix + 0x81),
                                       program_segment_prefix[0x80])
                         : WholeCommandTail();
  // Names typed on a host command line are host names first: "chat.ans"
  // is chat.ans even where Chat.ans holds the DOS name CHAT.ANS, a file
  // made takes the name as typed, and a word is a name whatever its bytes.
  DosDisk disk;
  if (!StartedByLoader()) {
    disk.PreferExactHostNames();
    disk.MakeNewNamesAsGiven(true);
    const std::vector<std::string> typed(argv + 1, argv + argc);
    std::vector<std::string> words = command::WordsAsHostNames(disk, typed);
    if (words != typed) {
      std::vector<char*> host_argv = {argv[0]};
      for (std::string& word : words) host_argv.push_back(word.data());
      std::string error;  // the words typed were taken already, and DOS paths hold no quote
      TailFromHost(static_cast<int>(host_argv.size()), host_argv.data(), tail, error);
    }
  }
  std::string command_line;
  if (!command::CommandOfTail(tail, command_line)) EndProgram(0);
  command::Interpreter interpreter(disk);
  // 1 under the loader too: the installer counts a copy that failed by it.
  EndProgram(interpreter.RunTail(command_line) ? 0 : 1);
}
