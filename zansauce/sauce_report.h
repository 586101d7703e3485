// A picture's record as zansauce prints it: one field a line for a person,
// or one JSON object for a script (its keys are named in zansauce(1)), with
// the size the suite draws the picture at.
#pragma once

#include <string>

#include "machine/pictures/sauce.h"
#include "machine/session/drawn_size.h"

namespace zansauce {

std::string RecordAsText(const machine::Sauce& sauce, const machine::DrawnSize& drawn);
std::string RecordAsJson(const machine::Sauce& sauce, const machine::DrawnSize& drawn);

}  // namespace zansauce
