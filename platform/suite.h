// What the programs' platform tells the loader of the suite.
#pragma once

#include "machine/program/loader.h"
#include "machine/session/settings.h"

// The suite's programs, the tests' own (zant_*), the command interpreter
// and the program directory ZAN names (the settings' program directory).
machine::Suite TheSuite(const machine::Settings& settings);
