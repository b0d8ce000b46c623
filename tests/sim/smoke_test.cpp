#include <gtest/gtest.h>

#include "platform/ports.h"
#include "platform/sim/runner.h"

TEST(Smoke, UnclaimedPortFloats) {
  sim::Machine machine;
  uint8_t value = 0;
  auto result = sim::run_routine(machine, [&] { value = port_in8(0x80); });
  EXPECT_TRUE(result.exited(0));
  EXPECT_EQ(value, 0xFF);
}
