// ZANINST's program sequence: title screen and destination prompt, the path
// test, the copy stage, the closing screen and the wait for Enter. It takes
// no arguments and reads no settings; under the loader every end is exit
// code 0. Started from a shell, it refuses a folder without distribution
// files before the title screen, which would only end in a closing screen
// that says the suite is installed when nothing was copied.
#include <string_view>

#include "installer/installer.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/host.h"

namespace {

// Kept short: the manual page holds the rest.
constexpr std::string_view kUsage =
    "Usage: zaninst\n"
    "Installs ZAN Pro from the distribution folder it is started in: asks for an\n"
    "existing destination folder and copies the programs there. ENTER with no\n"
    "destination leaves without copying, ESC stops the copy, Ctrl-C ends it at\n"
    "any time. Needs a terminal of at least 80x25. See zaninst(1).\n";

}  // namespace

int main(int argc, char** argv) {
  AnswerHostOptions(argc, argv, "zaninst", kUsage);
  // Joins the console where DOS left the cursor: the title text starts there.
  StartProgram(argc, argv);
  if (StartedFromShell()) {
    ListDistributionFiles();
    if (distribution_count == 0) {
      PrintHostError("zaninst", "",
                     "this folder holds no distribution files (*.??_ such as ZANPRO.EX_): start zaninst in "
                     "the folder the build's dist target makes (build/dist)");
      EndProgram(1);
    }
  }
  RequireTerminalFromShell("zaninst");
  SeedRandom(ReadClockTicks());

  DrawTitleScreen();
  Text destination = ReadDestination();
  if (destination.empty()) AbortInstallation();

  // Only the backslash is added: case, blanks and relative forms stay as typed.
  destination_path = destination;
  if (destination_path[destination_path.size() - 1] != '\\') destination_path += '\\';
  TestDestination(destination_path);

  InstallDistribution(destination_path);

  DrawClosingScreen();
  // DOS flushes the type-ahead first, so keys pressed during the copies
  // cannot end the wait; the line itself is discarded.
  ReadBufferedLine(79);
  UseColour(kGreyOnBlack);
  ClearScreen();
  EndProgram(0);
}
