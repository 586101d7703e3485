// zan_fix_program_directory FILE DIRECTORY: writes DIRECTORY into the
// install slot of an installed executable (platform/host_install.h), so that
// the installed zanpro knows its program directory without ZAN. Run by
// `cmake --install`; the file must hold the slot exactly once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_install.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "zan_fix_program_directory: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: zan_fix_program_directory FILE DIRECTORY");
  const std::string file = argv[1];
  const std::string directory = argv[2];
  // The program directory gets a closing '\' and must still fit a DOS text.
  if (directory.empty() || directory.size() >= kInstallSlotPathBytes) {
    return Fail("the program directory must have 1 to " + std::to_string(kInstallSlotPathBytes - 1) + " characters: " +
                directory);
  }
  int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Fail(file + ": " + std::strerror(errno));
  struct stat st {};
  std::vector<char> bytes;
  if (fstat(fd, &st) == 0) bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != bytes.size()) {
    close(fd);
    return Fail(file + ": cannot read it whole");
  }
  const std::string marker(kInstallSlotMarker, kInstallSlotMarkerLength);
  const std::string_view all(bytes.data(), bytes.size());
  std::size_t at = all.find(marker);
  if (at == std::string_view::npos || all.find(marker, at + 1) != std::string_view::npos ||
      at + kInstallSlotMarkerLength + kInstallSlotPathBytes + 1 > all.size()) {
    close(fd);
    return Fail(file + ": no single install slot in it");
  }
  std::vector<char> slot(kInstallSlotPathBytes + 1, '\0');
  std::memcpy(slot.data(), directory.data(), directory.size());
  off_t offset = static_cast<off_t>(at + kInstallSlotMarkerLength);
  bool written = pwrite(fd, slot.data(), slot.size(), offset) == static_cast<ssize_t>(slot.size());
  bool closed = close(fd) == 0;
  if (!written || !closed) return Fail(file + ": " + std::strerror(errno));
  return 0;
}
