// The one PC of this program, set up by StartProgram.
#pragma once

#include "machine/pc.h"

machine::Pc& ThePc();
