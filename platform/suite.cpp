/*
 * Joins fixed program names with the configured directory.
 */
#include "platform/suite.h"

machine::Suite TheSuite(const machine::Settings& settings) {
  // An unset directory becomes empty text.
  return machine::Suite{{"zanpro", "zanc", "zanclong", "zaninst", "zancom"}, "zant_", "zancom",
                        settings.program_directory.value_or("")};
}
