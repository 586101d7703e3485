// zancom: the command interpreter that C:\COMMAND.COM names. It carries out
// "/C command" (switch and command in any case): TYPE, COPY, ECHO, REM, CLS
// and batch files, never handing anything to a host shell, and ends.
// Without /C there is nothing to do: the suite never starts it so.
#include <string>

#include "command/command_line.h"
#include "command/interpreter.h"
#include "platform/dos.h"
#include "platform/pc_instance.h"

int main(int argc, char** argv) {
  StartProgram(argc, argv);
  const std::string tail(reinterpret_cast<const char*>(program_segment_prefix + 0x81),
                         program_segment_prefix[0x80]);
  std::string command_line;
  if (!command::CommandOfTail(tail, command_line)) EndProgram(0);
  // A break ends a command even while it waits on a pipe.
  ThePc().files().SetInterruptCheck([] { ThePc().CheckBreak(); });
  command::Interpreter interpreter(ThePc());
  EndProgram(interpreter.RunTail(command_line) ? 0 : 1);
}
