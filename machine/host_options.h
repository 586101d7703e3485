// --help and --version, for a program of the suite started from a host
// command line. A program the loader starts gets its DOS command tail
// through the session's environment, and that tail keeps its DOS meaning:
// there "--help" is only text.
#pragma once

#include <string_view>

namespace machine {

// True when the suite's loader started this program (its tail is waiting in
// the environment).
bool StartedByLoader();

// The usage text and version line of a program of the suite ("zanpro",
// "zanc", "zanclong", "zaninst", "zancom", "zanrun").
void PrintUsage(std::string_view program);
void PrintVersion(std::string_view program);

// Started from the host with "--help" or "--version" as its only argument:
// prints the answer on standard output and ends the process with 0.
// Otherwise returns and the program goes on as usual.
void AnswerHostOptions(int argc, char** argv, std::string_view program);

}  // namespace machine
