/*
 * Describes the suite to the loader, reading ZAN afresh on each call.
 */
#include "platform/suite.h"

#include <cstdlib>

const char* ZanVariable() { return std::getenv("ZAN"); }

machine::Suite TheSuite() {
  const char* zan = ZanVariable();
  return machine::Suite{{"zanpro", "zanc", "zanclong", "zaninst", "zancom"}, "zant_", "zancom",
                        zan != nullptr ? zan : ""};
}
