// The 8042 routines against a healthy controller, silent devices behind it and a dead controller:
// the exact port traffic, and the 1 ms pauses counted in virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hw/kbc.h"
#include "tests/hw/port_bench.h"

namespace {

using hwtest::Step;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

Step status(uint32_t count = 1) {
  return hwtest::reads(0x64, count);
}
Step data_read() {
  return hwtest::reads(0x60);
}
Step to_device(uint8_t byte) {
  return hwtest::write(0x60, byte);
}
Step to_controller(uint8_t byte) {
  return hwtest::write(0x64, byte);
}

void healthy(sim::Kbc&) {}
void silent_keyboard(sim::Kbc& kbc) {
  kbc.set_keyboard_silent(true);
}
void silent_aux(sim::Kbc& kbc) {
  kbc.set_aux_silent(true);
}
void dead(sim::Kbc& kbc) {
  kbc.set_dead(true);
}

struct KbcCase {
  const char* name;
  void (*fault)(sim::Kbc&);
  void (*routine)();
  std::vector<Step> steps;  // consecutive status reads folded into one step
  uint64_t pause_ms;
};

const KbcCase KBC_CASES[] = {
    {"HealthyDisableAuxSendsF5ThroughD4AndReadsTheAnswer",
     healthy,
     kbc_disable_aux,
     {status(), to_controller(0xD4), status(), to_device(0xF5), status(), data_read()},
     0},
    {"HealthyDisableKeyboardSendsF5AndReadsTheAnswer",
     healthy,
     kbc_disable_keyboard,
     {status(), to_device(0xF5), status(), data_read()},
     0},
    {"HealthyEnableKeyboardSendsF4AndReadsTheAnswer",
     healthy,
     kbc_enable_keyboard,
     {status(), to_device(0xF4), status(), data_read()},
     0},
    {"HealthySendCommandWritesAfterOneStatusRead",
     healthy,
     [] { kbc_send_command(0xAD); },
     {status(), to_controller(0xAD)},
     0},
    {"SilentKeyboardGetsF5ThreeTimesEachWaitedFor10000Reads",
     silent_keyboard,
     kbc_disable_keyboard,
     {status(), to_device(0xF5), status(10000 + 1), to_device(0xF5), status(10000 + 1),
      to_device(0xF5), status(10000)},
     3 * 10000},
    {"SilentKeyboardGetsF4OnceAndIsWaitedFor10000Reads",
     silent_keyboard,
     kbc_enable_keyboard,
     {status(), to_device(0xF4), status(10000)},
     10000},
    {"SilentAuxGetsD4F5ThreeTimesEachWaitedFor10000Reads",
     silent_aux,
     kbc_disable_aux,
     {status(), to_controller(0xD4), status(), to_device(0xF5), status(10000 + 1),
      to_controller(0xD4), status(), to_device(0xF5), status(10000 + 1), to_controller(0xD4),
      status(), to_device(0xF5), status(10000)},
     3 * 10000},
    {"SilentAuxDoesNotDisturbTheKeyboard",
     silent_aux,
     kbc_disable_keyboard,
     {status(), to_device(0xF5), status(), data_read()},
     0},
    {"DeadControllerGetsNoKeyboardDisableAfterThreeWaits",
     dead,
     kbc_disable_keyboard,
     {status(3 * 150000)},
     3 * 150000},
    {"DeadControllerGetsNoKeyboardEnableAfterThreeWaits",
     dead,
     kbc_enable_keyboard,
     {status(3 * 150000)},
     3 * 150000},
    {"DeadControllerGetsNoAuxDisableAfterSixWaits",
     dead,
     kbc_disable_aux,
     {status(6 * 150000)},
     6 * 150000},
    {"DeadControllerGetsTheCommandAnywayAfter20001Pauses",
     dead,
     [] { kbc_send_command(0xAD); },
     {status(20001), to_controller(0xAD)},
     20001},
};

void PrintTo(const KbcCase& c, std::ostream* os) {
  *os << c.name;
}

class KbcRoutineTest : public ::testing::TestWithParam<KbcCase> {};

TEST_P(KbcRoutineTest, MakesExactlyTheseAccessesWithOneMsPerBusyOrEmptyRead) {
  hwtest::PortBench bench;
  GetParam().fault(bench.machine.kbc());
  bench.run(GetParam().routine);
  EXPECT_THAT(bench.steps(), ElementsAreArray(GetParam().steps));
  EXPECT_EQ(bench.idle_us(), GetParam().pause_ms * 1000);
}

INSTANTIATE_TEST_SUITE_P(Kbc, KbcRoutineTest, ::testing::ValuesIn(KBC_CASES),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(KbcWaitInputEmpty, Returns1WhenTheControllerTakesAnd0After150000BusyReads) {
  const struct {
    const char* name;
    void (*fault)(sim::Kbc&);
    uint8_t result;
    uint32_t status_reads;
    uint64_t pause_ms;
  } cases[] = {
      {"healthy", healthy, 1, 1, 0},
      {"dead", dead, 0, 150000, 150000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hwtest::PortBench bench;
    c.fault(bench.machine.kbc());
    uint8_t result = 0xEE;
    bench.run([&] { result = kbc_wait_input_empty(); });
    EXPECT_EQ(result, c.result);
    EXPECT_THAT(bench.steps(), ElementsAre(status(c.status_reads)));
    EXPECT_EQ(bench.idle_us(), c.pause_ms * 1000);
  }
}

TEST(KbcDisableAux, FailedFirstWaitOnlySkipsTheD4) {
  hwtest::PortBench bench;
  sim::Kbc& kbc = bench.machine.kbc();
  kbc.set_dead(true);
  // The first wait of the attempt runs out after about 150 s; the controller is back well
  // within the second.
  constexpr uint64_t REVIVAL_US = 200'000'000;
  bench.machine.clock().schedule_at(REVIVAL_US, [&kbc] { kbc.set_dead(false); });
  bench.run(kbc_disable_aux);

  EXPECT_THAT(bench.writes(), ElementsAre(to_device(0xF5)));
  const std::vector<Step> steps = bench.steps();
  ASSERT_FALSE(steps.empty());
  EXPECT_GT(steps.front().value, 150000u) << "status reads before the first write";
  ASSERT_EQ(kbc.log().size(), 1u);
  EXPECT_EQ(kbc.log()[0].target, sim::KbcTarget::Keyboard);
  EXPECT_EQ(kbc.log()[0].byte, 0xF5);
}

TEST(KbcDevices, HealthyControllerLeavesEachDeviceAsAsked) {
  const struct {
    const char* name;
    void (*routine)();
    bool keyboard_scanning;
    bool aux_reporting;
  } cases[] = {
      {"disable aux", kbc_disable_aux, true, false},
      {"disable keyboard", kbc_disable_keyboard, false, true},
      {"disable then enable keyboard",
       [] {
         kbc_disable_keyboard();
         kbc_enable_keyboard();
       },
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hwtest::PortBench bench;
    bench.run(c.routine);
    EXPECT_EQ(bench.machine.kbc().keyboard_scanning(), c.keyboard_scanning);
    EXPECT_EQ(bench.machine.kbc().aux_reporting(), c.aux_reporting);
    EXPECT_EQ(bench.machine.kbc().output_pending(), 0u) << "every answer was read";
  }
}

}  // namespace
