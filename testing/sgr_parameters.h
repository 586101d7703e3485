// The most parameters that any SGR sequence (CSI ... m) in some terminal
// output has, for tests that hold the output to a terminal's limit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace zantest {

inline int MostSgrParameters(std::string_view out) {
  int most = 0;
  for (std::size_t at = out.find("\x1b["); at != std::string_view::npos; at = out.find("\x1b[", at + 2)) {
    const std::size_t end = out.find_first_not_of("0123456789;:", at + 2);
    if (end == std::string_view::npos || out[end] != 'm') continue;
    const std::string_view parameters = out.substr(at + 2, end - at - 2);
    most = std::max(most, 1 + static_cast<int>(std::count(parameters.begin(), parameters.end(), ';')));
  }
  return most;
}

}  // namespace zantest
