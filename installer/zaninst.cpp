// ZANINST's program sequence: title screen and destination prompt, the path
// test, the copy stage, the closing screen and the wait for Enter. It takes
// no arguments and reads no settings; under the loader every end is exit
// code 0. Started from a shell, it refuses a folder without distribution
// files before the title screen, which would only end in a closing screen
// that says the suite is installed when nothing was copied.
#include "installer/installer.h"
#include "machine/program/host_options.h"
#include "platform/console.h"
#include "platform/dos.h"

int main(int argc, char** argv) {
  machine::AnswerHostOptions(argc, argv, "zaninst");
  // Joins the console where DOS left the cursor: the title text starts there.
  StartProgram(argc, argv);
  if (machine::StartedFromShell()) {
    ListDistributionFiles();
    if (distribution_count == 0) {
      machine::PrintHostError("zaninst", "",
                              "this folder holds no distribution files (*.??_ such as ZANPRO.EX_): start zaninst in "
                              "the folder the build's dist target makes (build/dist)");
      EndProgram(1);
    }
  }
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
