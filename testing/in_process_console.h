// For tests that call the platform routines in the test process itself: a
// console session of its own, with no terminal and a keyboard that never
// blocks (an empty poll returns at once instead of sleeping).
#pragma once

#include <fcntl.h>
#include <stdlib.h>

#include <string>

#include "machine/session/console_segment.h"
#include "machine/program/headless_session.h"

namespace zantest {

// The session's segment as its runner sees it; the PC's services are the
// program's only way to it.
inline machine::ConsoleSegment& InProcessConsoleSegment() {
  static machine::ConsoleSegment segment = machine::ConsoleSegment::Create();
  return segment;
}

inline machine::SegmentData& InProcessSegment() { return *InProcessConsoleSegment(); }

inline void UseInProcessConsole() {
  static const bool done = [] {
    machine::ConsoleSegment& segment = InProcessConsoleSegment();
    setenv(machine::kConsoleVariable, std::to_string(segment.fd()).c_str(), 1);
    // /dev/zero is always readable: a poll that would sleep returns at once.
    int never_blocks = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    setenv(machine::kWakeVariable, std::to_string(never_blocks).c_str(), 1);
    unsetenv(machine::kIdleVariable);
    return true;
  }();
  (void)done;
}

}  // namespace zantest
