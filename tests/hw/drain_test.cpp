// The drains: each round reads the keyboard controller's data port and the channel's data port
// once, in the rule's order, with the rule's pauses and nothing else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hw/drain.h"
#include "hw/ec_channel.h"
#include "hw/kbc.h"
#include "tests/hw/port_bench.h"

namespace {

using hwtest::reads;
using hwtest::Step;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Builds the expected bus trace of a drain: the two reads alternate, first then second, once per
// round, and zero rounds give an empty list.
std::vector<Step> rounds_of(Step first, Step second, int rounds) {
  std::vector<Step> steps;
  for (int i = 0; i < rounds; ++i) {
    steps.push_back(first);
    steps.push_back(second);
  }
  return steps;
}

TEST(Drain, KeyboardControllerFirstWithAPauseAfterEachRead) {
  hwtest::PortBench bench;
  bench.run([] {
    drain_stale_bytes(DrainRule{.channel = EC_PRIMARY,
                                .order = DrainOrder::KbcFirst,
                                .rounds = 10,
                                .pause_between_ms = 1,
                                .pause_after_ms = 1});
  });
  EXPECT_THAT(bench.steps(), ElementsAreArray(rounds_of(reads(0x60), reads(0x62), 10)));
  // Ten rounds, each pausing 1 ms after each of its two reads, make 10 × (1 + 1) = 20 ms of idle
  // time.
  EXPECT_EQ(bench.idle_us(), 20u * 1000);
}

TEST(Drain, EcFirstWithOnePauseAfterEachRound) {
  hwtest::PortBench bench;
  bench.run([] {
    drain_stale_bytes(DrainRule{.channel = EC_SECONDARY,
                                .order = DrainOrder::EcFirst,
                                .rounds = 3,
                                .pause_between_ms = 0,
                                .pause_after_ms = 100});
  });
  // With EcFirst, the secondary channel's data port 0x68 is read before the keyboard controller's
  // 0x60 in every round.
  EXPECT_THAT(bench.steps(), ElementsAreArray(rounds_of(reads(0x68), reads(0x60), 3)));
  // Three rounds with no pause between the reads and 100 ms after each round give 300 ms of idle
  // time.
  EXPECT_EQ(bench.idle_us(), 300u * 1000);
}

TEST(Drain, SingleReadsTakeOneByteEachAndWriteNothing) {
  hwtest::PortBench bench;
  bench.run([] {
    kbc_drain();
    ec_drain(EC_PRIMARY);
    ec_drain(EC_SECONDARY);
  });
  // Each single drain is exactly one read of its data port, in call order, with no status read or
  // write.
  EXPECT_THAT(bench.steps(), ElementsAre(reads(0x60), reads(0x62), reads(0x68)));
  EXPECT_EQ(bench.idle_us(), 0u);
}

}  // namespace
