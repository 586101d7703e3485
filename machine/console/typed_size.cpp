/*
 * Measures a picture file by typing it, chunk by chunk, through a ConsoleDevice onto a private
 * segment, then taking the drawn size from that segment's history.
 */
#include "machine/console/typed_size.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "machine/console/console_device.h"
#include "machine/session/fd.h"

namespace machine {

bool SizeAsTyped(const std::string& path, std::uint64_t bytes, int columns, DrawnSize& size, int& error) {
  Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.ok()) {
    error = errno;
    return false;
  }
  // A segment of its own: nothing here is shared or shown.
  auto segment = std::make_unique<SegmentData>();
  InitializeSegment(*segment);
  if (ModeColumns(columns) != kColumns) SetTextMode(*segment, columns);
  ConsoleDevice console(*segment);
  std::uint8_t buffer[65536];
  for (std::uint64_t at = 0; at < bytes;) {
    // `at` moves only by what was typed, so a short or interrupted read resumes at the right byte.
    // For 70,000 bytes, after a full first read, the second asks for 4,464.
    const ssize_t got = pread(file.get(), buffer, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, bytes - at)),
                              static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      return false;
    }
    if (got == 0) break;  // the file grew shorter: its picture ends here
    console.Write(buffer, static_cast<std::size_t>(got));
    at += static_cast<std::uint64_t>(got);
  }
  // Set only on success: a failed open or read leaves `size` as it was.
  size = SizeDrawn(segment->history, ModeColumns(segment->columns));
  return true;
}

}  // namespace machine
