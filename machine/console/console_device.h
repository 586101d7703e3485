// The DOS console device: the console output layer (TAB expansion and the
// column counter) in front of the ANSI driver, as docs/ansi-driver.md
// describes under "Output path, before the driver". Every byte a program of
// the suite writes to the DOS console goes through one of these.
//
// The column counter is resident state, kept in the console segment with the
// driver's (AnsiState::column_counter): it counts every byte of 20h or more
// except 7Fh that is passed on, escape sequence bytes and the blanks of a TAB
// included; CR sets it to 0 and BS takes one off (not below 0). It is kept
// modulo 65536, which leaves its value modulo 8, all a TAB looks at, exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "machine/console/ansi_driver.h"
#include "machine/session/console_segment.h"

namespace machine {

class ConsoleDevice {
 public:
  explicit ConsoleDevice(SegmentData& segment) : segment_(segment), driver_(segment) {}
  ConsoleDevice(const ConsoleDevice&) = delete;
  ConsoleDevice& operator=(const ConsoleDevice&) = delete;

  // Writes the bytes to the console in order. When it returns, the video
  // memory, the cursor and the resident state in the segment are exact.
  void Write(const std::uint8_t* bytes, std::size_t n);
  void Write(std::string_view text) {
    Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }

  const AnsiDriver& driver() const { return driver_; }

 private:
  SegmentData& segment_;
  AnsiDriver driver_;
};

}  // namespace machine
