// How the core is compiled for the virtual notebook, which ends a program by throwing
// sim::ProgramStop through core frames: that unwinding is only defined when they are compiled
// with exceptions. A build that never unwinds asks for the core without them.
#include <gtest/gtest.h>

#include "tests/sim/core_probe.h"

namespace {

TEST(CoreBuild, ExceptionsAreTheCoreTargetsChoiceAndOnByDefault) {
  EXPECT_TRUE(default_core_has_exceptions());
  EXPECT_FALSE(no_exceptions_core_has_exceptions());
}

}  // namespace
