// The one PC of this program: made once by StartPc (through StartProgram),
// used by every platform routine after it.
#pragma once

#include "machine/pc.h"

// Makes the program's PC from its host command line, once: true when this
// call made it, false when it was there already. The PC ends when the
// program exits. A PC that cannot be made is told on stderr, and the
// program ends with the status its failure gives (125 without a segment,
// else 1).
bool StartPc(int argc, char** argv);

// The program's PC. A routine called before StartProgram is a fault of the
// program: it is told on stderr and the program aborts, rather than running
// on a command line nobody gave.
machine::Pc& ThePc();
