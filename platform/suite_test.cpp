// The loader is told of ZAN by the platform, as the settings read it.
#include "platform/suite.h"

#include <gtest/gtest.h>

#include "testing/scoped_variable.h"

namespace {

TEST(Suite, TheProgramDirectoryIsZan) {
  {
    zantest::ScopedVariable zan("ZAN", "/opt/zan pro");
    EXPECT_EQ(TheSuite(machine::ReadSettings()).program_directory, "/opt/zan pro");
  }
  zantest::ScopedVariable zan("ZAN", nullptr);
  const machine::Suite suite = TheSuite(machine::ReadSettings());
  EXPECT_EQ(suite.program_directory, "");
  EXPECT_TRUE(machine::IsSuiteProgram(suite, "/opt/zan/ZANCLONG.EXE"));
  EXPECT_TRUE(machine::IsSuiteProgram(suite, "/b/zant_echotail"));
  EXPECT_FALSE(machine::IsSuiteProgram(suite, "/usr/bin/vim"));
}

}  // namespace
