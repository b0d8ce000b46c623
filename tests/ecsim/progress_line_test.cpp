#include "apps/ecsim/progress_line.h"

#include <gtest/gtest.h>

namespace {

TEST(EcsimProgressLine, GivesTheVirtualTimeAndWhatEachEcIsDoing) {
  sim::Machine machine;
  EXPECT_EQ(ecsim::progress_text(machine),
            "ecsim: 0.0 s virtual time; EC1 normal mode; EC2 normal mode");
  machine.clock().advance_us(162'040'000);
  EXPECT_EQ(ecsim::progress_text(machine),
            "ecsim: 162.0 s virtual time; EC1 normal mode; EC2 normal mode");
}

}  // namespace
