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
  machine::PcStartFailure failure;
  PcSlot() = machine::Pc::Start(argc, argv, failure);
  if (!PcSlot()) {
    // Told and ended here, with no part of a PC left behind.
    std::fprintf(stderr, "%s\n", failure.message.c_str());
    std::exit(failure.exit_status);
  }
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
