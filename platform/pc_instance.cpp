// The program's one PC and its start-up.
#include "platform/pc_instance.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<machine::Pc>& PcSlot() {
  static std::unique_ptr<machine::Pc> pc;
  return pc;
}

void EndAtExit() { PcSlot().reset(); }

}  // namespace

bool StartPc(int argc, char** argv) {
  if (PcSlot()) return false;
  PcSlot() = std::make_unique<machine::Pc>(argc, argv);
  // Registered after the first PcSlot call has made the static pointer. Exit work runs in reverse
  // order, so EndAtExit finds the pointer still alive and ends the PC through it.
  std::atexit(EndAtExit);
  return true;
}

machine::Pc& ThePc() {
  if (!PcSlot()) {
    std::fputs("zan: a platform routine was called before StartProgram\n", stderr);
    std::abort();
  }
  return *PcSlot();
}
