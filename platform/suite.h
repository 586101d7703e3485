// What the programs' platform tells the loader of the suite, and ZAN, which
// is read here only.
#pragma once

#include "machine/program/loader.h"

// ZAN as the user set it (the program directory), or nullptr.
const char* ZanVariable();

// The suite's programs, the tests' own (zant_*), the command interpreter
// and the program directory ZAN names.
machine::Suite TheSuite();
