/*
 * Keeps one line of progress on standard error by drawing over it in place. Update stores the
 * count and draws at most once per kRedrawNs, while Tell clears the line, writes a message and
 * leaves the redraw to a later Update. There is no lock, so calls must come from one thread at a
 * time.
 */
#include "zanpic/progress_line.h"

#include <unistd.h>

#include <cstdio>

#include "machine/session/clock.h"

namespace zanpic {
namespace {

constexpr std::int64_t kRedrawNs = 100'000'000;

void WriteError(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;  // a terminal that took nothing is not worth an error of its own
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string ProgressText(std::size_t done, std::size_t all, double seconds) {
  std::string text = std::to_string(done) + " of " + std::to_string(all) + " pictures";
  // No rate exists yet, and dividing by it would fail.
  if (done == 0 || seconds <= 0) return text;
  const double rate = static_cast<double>(done) / seconds;
  // Rounded to whole seconds: 50 of 200 in 20 s is 2.5 a second, so 150 left take 60 s, shown as
  // 1:00. `done` must not exceed `all`, or the unsigned difference wraps.
  const long left = static_cast<long>(static_cast<double>(all - done) / rate + 0.5);
  char tail[64];
  std::snprintf(tail, sizeof tail, ", %.1f a second, %ld:%02ld left", rate, left / 60, left % 60);
  return text + tail;
}

ProgressLine::ProgressLine(bool on, std::size_t all) : on_(on), all_(all), start_ns_(machine::MonotonicNanos()) {}

void ProgressLine::Update(std::size_t done) {
  done_ = done;
  if (!on_) return;
  // Zero means never drawn, so the first update draws at once. A skipped one has still stored its
  // count for the next drawing.
  if (drawn_ns_ != 0 && machine::MonotonicNanos() - drawn_ns_ < kRedrawNs) return;
  Draw();
}

void ProgressLine::Tell(const std::string& line) {
  // Drawn again by the next update that its rate allows.
  Clear();
  WriteError(line + "\n");
}

void ProgressLine::Clear() {
  if (!shown_) return;
  WriteError("\r\x1b[K");
  shown_ = false;
}

void ProgressLine::Draw() {
  const std::int64_t now = machine::MonotonicNanos();
  // The erase after the text removes what a longer earlier line left behind.
  WriteError("\rzanpic: " + ProgressText(done_, all_, static_cast<double>(now - start_ns_) / 1e9) + "\x1b[K");
  drawn_ns_ = now;
  shown_ = true;
}

}  // namespace zanpic
