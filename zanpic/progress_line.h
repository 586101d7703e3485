// The progress line zanpic keeps on a terminal's standard error while it
// writes files: pictures done of all, their rate and the time left, drawn
// over itself at most ten times a second and gone at the end; a message
// goes above it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zanpic {

// "12 of 198 pictures, 35.0 a second, 0:05 left"; the rate and the time
// left once a picture is done.
std::string ProgressText(std::size_t done, std::size_t all, double seconds);

class ProgressLine {
 public:
  // Shown only when `on` (standard error a terminal, not quiet).
  ProgressLine(bool on, std::size_t all);
  // The line redrawn, unless it was drawn less than 0.1 s ago.
  void Update(std::size_t done);
  // A line of its own on standard error; the progress line comes back below it.
  void Tell(const std::string& line);
  // The line gone.
  void Clear();

 private:
  void Draw();

  bool on_;
  std::size_t all_;
  std::size_t done_ = 0;
  std::int64_t start_ns_;
  std::int64_t drawn_ns_ = 0;
  bool shown_ = false;
};

}  // namespace zanpic
