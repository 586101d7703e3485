// The loader is told of ZAN by the platform, as it stands when a program is
// started.
#include "platform/suite.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(Suite, TheProgramDirectoryIsZanAsItStandsNow) {
  const char* old = std::getenv("ZAN");
  const std::string saved = old != nullptr ? old : "";
  setenv("ZAN", "/opt/zan pro", 1);
  EXPECT_EQ(TheSuite().program_directory, "/opt/zan pro");
  unsetenv("ZAN");
  EXPECT_EQ(TheSuite().program_directory, "");
  EXPECT_TRUE(machine::IsSuiteProgram(TheSuite(), "/opt/zan/ZANCLONG.EXE"));
  EXPECT_TRUE(machine::IsSuiteProgram(TheSuite(), "/b/zant_echotail"));
  EXPECT_FALSE(machine::IsSuiteProgram(TheSuite(), "/usr/bin/vim"));
  if (old != nullptr) setenv("ZAN", saved.c_str(), 1);
}

}  // namespace
