// Every picture of testdata/corpus as TYPE hands it to the console: up to
// its 1Ah, and with CR LF line ends where the file has Unix ones, one after
// the other in the order of their names. The benchmarks type it.
#pragma once

#include <cstdint>
#include <vector>

namespace zantest {

const std::vector<std::uint8_t>& TypedCorpus();

}  // namespace zantest
