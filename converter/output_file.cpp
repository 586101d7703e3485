// The output is held in a table large enough for any screen's layout.
#include "converter/output_file.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "converter/layout.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/screen.h"

namespace {

constexpr std::size_t kOutputLimit = kLayoutMostBytes;

// Program-wide state of the output.
Text output_path;
std::uint8_t output_bytes[kOutputLimit];
std::size_t output_size = 0;
bool output_failed = true;

}  // namespace

void OpenOutput(const Text& path) {
  output_path = path;
  output_size = 0;
  output_failed = path.empty();
}

void WriteOutput(const Text& text) {
  if (output_failed) return;
  if (output_size + text.size() > kOutputLimit) {
    output_failed = true;
    return;
  }
  std::memcpy(output_bytes + output_size, text.data(), text.size());
  output_size += text.size();
}

bool FinishOutput() {
  if (output_failed) return false;
  error_value = 0;
  ReplaceFile(output_path, output_bytes, output_size);
  return error_value == 0;
}
