// The installer's program-wide state.
#include "installer/installer.h"

#include "platform/console.h"

Text destination_path;
Text distribution_list[kMaxDistributionFiles];
int distribution_count = 0;
int failed_copies = 0;
std::uint32_t random_state = 1;

// The low four bits are the foreground, the high four the background: 0x3E sets 14 on 3.
void UseColour(std::uint8_t attribute) { SetColour(attribute & 0x0F, attribute >> 4); }

// Zero or a negative n gives an empty text.
Text Repeated(std::uint8_t c, int n) {
  Text t;
  for (int k = 0; k < n; ++k) t += c;
  return t;
}
