// zanpic --grid: the pictures as thumbnails in the terminal, a page at a
// time, or their names one a line into a pipe.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "machine/session/settings.h"
#include "zanpic/picture_list.h"

namespace zanpic {

// What the grid needs from zanpic's start.
struct GridRequest {
  const std::vector<Picture>* pictures = nullptr;
  std::string programs;                   // where zanrun and zancom are
  std::vector<std::string> drawing_args;  // passed to each session as given
  std::vector<std::string> shown_env;     // for a picture shown with Enter
  int jobs = 1;
  volatile std::sig_atomic_t* ending_signal = nullptr;  // set by zanpic's handler
};

// The grid's exit status: 0, 1 when a picture failed, 2 without libchafa.
// The terminal is put back as it was before it returns.
int RunGrid(const GridRequest& request, const machine::Settings& settings);

}  // namespace zanpic
