// A small program of the tests: takes the screen (one poll), then crashes.
#include <csignal>

#include "platform/console.h"
#include "platform/dos.h"

int main(int argc, char** argv) {
  StartProgram(argc, argv);
  PrintText("about to crash");
  PollKey();
  std::raise(SIGSEGV);
  return 0;
}
