// zancom: the command interpreter that C:\COMMAND.COM names. It carries out
// "/C command" (switch and command in any case): TYPE, COPY, ECHO, REM, CLS
// and batch files, never handing anything to a host shell, and ends.
// Without /C there is nothing to do: the suite never starts it so, and from
// a shell (with no command, or /?) it prints its usage.
#include <string>

#include "command/command_line.h"
#include "command/interpreter.h"
#include "machine/program/host_options.h"
#include "machine/program/loader.h"
#include "platform/dos.h"
#include "platform/pc_instance.h"

int main(int argc, char** argv) {
  machine::AnswerHostOptions(argc, argv, "zancom");
  if (!machine::StartedByLoader()) {
    // DOS switches start with '/': a word with '-' first is a host option it lacks.
    if (argc > 1 && argv[1][0] == '-') machine::RefuseOption("zancom", argv[1]);
    // A tail that cannot be made is refused by the start below.
    std::string tail, error, command_line;
    if (machine::TailFromHost(argc, argv, tail, error) && !command::CommandOfTail(tail, command_line)) {
      machine::PrintUsage("zancom");
      return 0;
    }
  }
  StartProgram(argc, argv, true);
  // From a host shell the command line may be of any length (a path deep in
  // a collection): the whole of it, not the 126 bytes a prefix holds.
  const std::string tail = machine::StartedByLoader()
                               ? std::string(reinterpret_cast<const char*>(program_segment_prefix + 0x81),
                                             program_segment_prefix[0x80])
                               : ThePc().command_tail();
  std::string command_line;
  if (!command::CommandOfTail(tail, command_line)) EndProgram(0);
  // Names typed on a host command line are host names first: "chat.ans"
  // is chat.ans even where Chat.ans holds the DOS name CHAT.ANS.
  if (!machine::StartedByLoader()) ThePc().drives().PreferExactHostNames();
  command::Interpreter interpreter(ThePc());
  // 1 under the loader too: the installer counts a copy that failed by it.
  EndProgram(interpreter.RunTail(command_line) ? 0 : 1);
}
