// Feeds terminal input to the background answer's finder, and checks: an
// answer found lies within the input, starts with its introducer and ends
// with BEL or ST, and the same bytes read cut short find it or nothing.
#include <cstdint>
#include <string_view>

#include "machine/terminal/background_colour.h"
#include "testing/fuzz_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const machine::BackgroundAnswer a = machine::FindBackgroundAnswer(bytes);
  if (a.length == 0) {
    zanfuzz::Check(!a.light, "no answer is light");
    return 0;
  }
  zanfuzz::Check(a.start <= size && a.length <= size - a.start, "the answer lies within the input");
  const std::string_view answer = bytes.substr(a.start, a.length);
  zanfuzz::Check(answer.substr(0, 5) == "\x1b]11;", "the answer starts with its introducer");
  zanfuzz::Check(answer.back() == '\a' || answer.substr(answer.size() - 2) == "\x1b\\", "the answer is ended");
  // Cut before its last byte, the first answer is no longer whole.
  const machine::BackgroundAnswer cut = machine::FindBackgroundAnswer(bytes.substr(0, a.start + a.length - 1));
  zanfuzz::Check(cut.length == 0 || cut.start + cut.length < a.start + a.length, "a cut answer is not taken");
  return 0;
}
