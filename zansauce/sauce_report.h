// A picture's record as zansauce prints it: one field a line for a person,
// or one JSON object for a script (its keys are named in zansauce(1)).
#pragma once

#include <string>

#include "machine/pictures/sauce.h"

namespace zansauce {

std::string RecordAsText(const machine::Sauce& sauce);
std::string RecordAsJson(const machine::Sauce& sauce);

}  // namespace zansauce
