// The variables that carry a console session from a program to its children.
// They belong to the session: programs do not see them, and host programs
// outside the suite do not get them.
//
//   ZANRT_CONSOLE  descriptor of the console segment
//   ZANRT_NAMES    descriptor of the session's name log (name_table.h)
//   ZANRT_WAKE     (headless runner only) read end: a byte arrives when a key was pushed
//   ZANRT_IDLE     (headless runner only) write end: the program writes one byte when it
//                  starts waiting: 'K' for a key only, 'C' for a key or the clock
//   ZANRT_TAIL     the exact command tail a program of the suite was given
//   ZANRT_PACK     the pack in the current folder that stands for it (a browser started on a pack)
#pragma once

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace machine {

inline constexpr const char* kConsoleVariable = "ZANRT_CONSOLE";
inline constexpr const char* kNamesVariable = "ZANRT_NAMES";
inline constexpr const char* kWakeVariable = "ZANRT_WAKE";
inline constexpr const char* kIdleVariable = "ZANRT_IDLE";
inline constexpr const char* kTailVariable = "ZANRT_TAIL";
inline constexpr const char* kPackVariable = "ZANRT_PACK";

// A descriptor number a session variable passed (settings.h), or -1.
inline int DescriptorOf(const std::optional<std::string>& value) {
  if (!value || value->empty()) return -1;
  const char* v = value->c_str();
  char* end = nullptr;
  long fd = std::strtol(v, &end, 10);
  if (*end != '\0' || fd < 0 || fd > 65535) return -1;
  if (fcntl(static_cast<int>(fd), F_GETFD) < 0) return -1;
  return static_cast<int>(fd);
}

// True for the session's own variables, "NAME=value".
inline bool IsSessionVariable(const char* name_value) { return std::strncmp(name_value, "ZANRT_", 6) == 0; }

}  // namespace machine
