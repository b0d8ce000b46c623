// Virtual time: waits, the cost of port accesses, the calendar clock, scheduled events, and the
// power state that events drive.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ports.h"
#include "platform/sim/runner.h"
#include "platform/time.h"
#include "sim/clock.h"
#include "sim/power.h"

namespace {

using sim::PowerRequest;
using sim::PowerState;
using sim::RunResult;
using sim::VirtualClock;

// --- The clock itself ---------------------------------------------------------------------------

TEST(ClockEvents, FireInTimeOrderWhateverTheOrderTheyWereScheduledIn) {
  VirtualClock clock;
  std::vector<std::string> fired;
  std::vector<uint64_t> times;
  auto event = [&](const char* name) {
    return [&, name] {
      fired.emplace_back(name);
      times.push_back(clock.now_us());
    };
  };
  clock.schedule_at(300, event("c"));
  clock.schedule_at(100, event("a"));
  clock.schedule_at(200, event("b1"));
  clock.schedule_at(200, event("b2"));
  clock.schedule_at(1000, event("late"));
  clock.advance_us(500);
  EXPECT_EQ(fired, (std::vector<std::string>{"a", "b1", "b2", "c"}));
  EXPECT_EQ(times, (std::vector<uint64_t>{100, 200, 200, 300}));
  EXPECT_EQ(clock.now_us(), 500u);
  ASSERT_TRUE(clock.has_pending_events());
  EXPECT_EQ(clock.next_event_us(), 1000u);
}

TEST(ClockEvents, EventDueExactlyAtTheEndOfAnAdvanceFires) {
  VirtualClock clock;
  int fired = 0;
  clock.schedule_in(1000, [&] { ++fired; });
  clock.advance_us(999);
  EXPECT_EQ(fired, 0);
  clock.advance_us(1);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(clock.has_pending_events());
  clock.advance_us(10'000);
  EXPECT_EQ(fired, 1);
}

TEST(ClockEvents, EventScheduledFromAnEventFiresWhenItsTimeIsPassed) {
  VirtualClock clock;
  std::vector<uint64_t> times;
  clock.schedule_at(100, [&] {
    times.push_back(clock.now_us());
    clock.schedule_in(50, [&] { times.push_back(clock.now_us()); });    // within this advance
    clock.schedule_in(5000, [&] { times.push_back(clock.now_us()); });  // a later one
    clock.schedule_at(10, [&] { times.push_back(clock.now_us()); });    // already past
  });
  clock.schedule_at(120, [&] { times.push_back(clock.now_us()); });
  clock.advance_us(1000);
  EXPECT_EQ(times, (std::vector<uint64_t>{100, 100, 120, 150}));
  EXPECT_EQ(clock.now_us(), 1000u);
  clock.advance_us(5000);
  EXPECT_EQ(times.back(), 5100u);
  EXPECT_EQ(times.size(), 5u);
}

TEST(ClockEvents, EventScheduledInThePastFiresOnTheNextAdvanceWithoutTurningTimeBack) {
  VirtualClock clock;
  clock.advance_us(1000);
  std::vector<uint64_t> times;
  clock.schedule_at(10, [&] { times.push_back(clock.now_us()); });
  EXPECT_TRUE(times.empty());
  clock.advance_us(0);
  EXPECT_EQ(times, std::vector<uint64_t>{1000});
  EXPECT_EQ(clock.now_us(), 1000u);
}

TEST(ClockEvents, EventThatWaitsItselfDoesNotTurnTimeBack) {
  VirtualClock clock;
  std::vector<uint64_t> times;
  clock.schedule_at(100, [&] { clock.advance_us(1000); });
  clock.schedule_at(500, [&] { times.push_back(clock.now_us()); });
  clock.advance_us(200);
  EXPECT_EQ(clock.now_us(), 1100u);
  EXPECT_EQ(times, std::vector<uint64_t>{500});
  clock.advance_us(10);
  EXPECT_EQ(clock.now_us(), 1110u);
}

// Whoever schedules an event may be gone before its time, and cancels it.
TEST(ClockEvents, CancelledEventNeverFiresAndTheOthersDo) {
  VirtualClock clock;
  std::vector<std::string> fired;
  const VirtualClock::EventId first = clock.schedule_at(100, [&] { fired.emplace_back("a"); });
  const VirtualClock::EventId gone = clock.schedule_at(100, [&] { fired.emplace_back("b"); });
  const VirtualClock::EventId later = clock.schedule_in(300, [&] { fired.emplace_back("c"); });
  EXPECT_NE(first, gone);
  EXPECT_NE(gone, later);
  clock.cancel(gone);
  clock.advance_us(200);
  EXPECT_EQ(fired, std::vector<std::string>{"a"});
  // One that has run, and NO_EVENT, cancel nothing.
  clock.cancel(first);
  clock.cancel(VirtualClock::NO_EVENT);
  ASSERT_TRUE(clock.has_pending_events());
  EXPECT_EQ(clock.next_event_us(), 300u);
  clock.advance_us(200);
  EXPECT_EQ(fired, (std::vector<std::string>{"a", "c"}));
}

TEST(ClockEvents, EventCanCancelOneDueAtTheSameTime) {
  VirtualClock clock;
  std::vector<std::string> fired;
  VirtualClock::EventId second = VirtualClock::NO_EVENT;
  clock.schedule_at(100, [&] {
    fired.emplace_back("a");
    clock.cancel(second);
  });
  second = clock.schedule_at(100, [&] { fired.emplace_back("b"); });
  clock.advance_us(1000);
  EXPECT_EQ(fired, std::vector<std::string>{"a"});
  EXPECT_FALSE(clock.has_pending_events());
}

TEST(ClockCalendar, CountsWholeSecondsOfVirtualTime) {
  VirtualClock clock;
  const int32_t start = clock.calendar_seconds();
  clock.advance_us(999'999);
  EXPECT_EQ(clock.calendar_seconds(), start);
  clock.advance_us(1);
  EXPECT_EQ(clock.calendar_seconds(), start + 1);
  clock.advance_us(59'000'000);
  EXPECT_EQ(clock.calendar_seconds(), start + 60);
}

TEST(ClockCalendar, CanBeSetBackWithoutMovingVirtualTime) {
  VirtualClock clock;
  clock.advance_us(5'500'000);
  const int32_t before = clock.calendar_seconds();
  clock.set_calendar_seconds(before - 3600);
  EXPECT_EQ(clock.calendar_seconds(), before - 3600);
  EXPECT_EQ(clock.now_us(), 5'500'000u);
  clock.advance_us(1'000'000);
  EXPECT_EQ(clock.calendar_seconds(), before - 3599);
}

// --- Time as a program sees it ------------------------------------------------------------------

class ClockDelayTest : public ::testing::TestWithParam<uint16_t> {};

TEST_P(ClockDelayTest, DelayAdvancesVirtualTimeByItsMilliseconds) {
  sim::Machine machine;
  const uint16_t ms = GetParam();
  EXPECT_TRUE(sim::run_routine(machine, [ms] { delay_ms(ms); }).exited(0));
  EXPECT_EQ(machine.clock().now_us(), uint64_t{ms} * 1000);
}

INSTANTIATE_TEST_SUITE_P(ClockDelays, ClockDelayTest,
                         ::testing::Values(uint16_t{0}, uint16_t{1}, uint16_t{250},
                                           uint16_t{65535}));

class ClockPortCostTest : public ::testing::TestWithParam<uint64_t> {};

TEST_P(ClockPortCostTest, EveryPortAccessCostsTheMachinesAccessTime) {
  sim::Machine machine;
  const uint64_t cost = GetParam();
  if (cost != 0) machine.set_port_access_us(cost);
  EXPECT_EQ(machine.port_access_us(), cost == 0 ? 1u : cost);
  sim::run_routine(machine, [] {
    port_in8(0x80);
    port_in16(0x80);
    port_in32(0x80);
    port_out8(0x80, 1);
    port_out16(0x80, 2);
    port_out32(0x80, 3);
  });
  EXPECT_EQ(machine.clock().now_us(), 6 * machine.port_access_us());
}

// 0 stands for the machine's default.
INSTANTIATE_TEST_SUITE_P(ClockPortCosts, ClockPortCostTest,
                         ::testing::Values(uint64_t{0}, uint64_t{3}, uint64_t{250}));

TEST(ClockProgram, CalendarClockFollowsVirtualTimeAndMaySetBack) {
  sim::Machine machine;
  std::vector<int32_t> readings;
  machine.clock().schedule_at(2'500'000, [&] {
    machine.clock().set_calendar_seconds(machine.clock().calendar_seconds() - 100);
  });
  sim::run_routine(machine, [&] {
    readings.push_back(clock_seconds());
    delay_ms(1000);
    readings.push_back(clock_seconds());
    delay_ms(2000);  // the clock is set back on the way
    readings.push_back(clock_seconds());
  });
  ASSERT_EQ(readings.size(), 3u);
  EXPECT_EQ(readings[1] - readings[0], 1);
  EXPECT_EQ(readings[2] - readings[0], 3 - 100);
}

TEST(ClockProgram, ReadingTheCalendarClockTakesTime) {
  sim::Machine machine;
  sim::run_routine(machine, [] { clock_seconds(); });
  EXPECT_EQ(machine.clock().now_us(), machine.clock_read_us());
  EXPECT_GT(machine.clock_read_us(), 0u);
}

TEST(ClockProgram, FifteenSecondsOfOneMillisecondDelaysComplete) {
  sim::Machine machine;
  const RunResult result = sim::run_routine(machine, [] {
    for (int i = 0; i < 15000; ++i)
      delay_ms(1);
  });
  EXPECT_TRUE(result.exited(0));
  EXPECT_EQ(machine.clock().now_us(), 15'000'000u);
}

// A program that waits by watching the calendar clock, as a timeout does. The bound on the
// polls only keeps a faulty clock from spinning the test for ever: reading the clock costs
// CLOCK_READ_US, so 16 s of polls are far fewer than the bound.
TEST(ClockProgram, PollingTheClockForFifteenSecondsCompletes) {
  sim::Machine machine;
  const int MAX_POLLS = 16'000'000 / static_cast<int>(machine.clock_read_us());
  int polls = 0;
  const RunResult result = sim::run_routine(machine, [&] {
    const int32_t start = clock_seconds();
    while (clock_seconds() - start < 15 && polls < MAX_POLLS)
      ++polls;
  });
  EXPECT_TRUE(result.exited(0));
  EXPECT_LT(polls, MAX_POLLS);
  EXPECT_GE(machine.clock().now_us(), 15'000'000u);
  EXPECT_LT(machine.clock().now_us(), 16'000'000u);
}

TEST(ClockProgram, PollingAPortUntilFifteenSecondsPassCompletes) {
  sim::Machine machine;
  machine.set_port_access_us(1000);  // a slow status read keeps the loop short
  int polls = 0;
  const RunResult result = sim::run_routine(machine, [&] {
    const int32_t start = clock_seconds();
    // Nothing answers at port 80h: it reads as a status that never changes.
    while (port_in8(0x80) == 0xFF && clock_seconds() - start < 15 && polls < 100'000) {
      ++polls;
    }
  });
  EXPECT_TRUE(result.exited(0));
  EXPECT_LT(polls, 100'000);
  EXPECT_GE(machine.clock().now_us(), 15'000'000u);
  EXPECT_LT(machine.clock().now_us(), 16'000'000u);
}

// --- Power --------------------------------------------------------------------------------------

struct PowerCase {
  PowerRequest request;
  PowerState pending;
  PowerState final;
  RunResult::Kind stop;
};
void PrintTo(const PowerCase& c, std::ostream* out) {
  *out << sim::power_state_name(c.final);
}

class PowerTest : public ::testing::TestWithParam<PowerCase> {};

TEST_P(PowerTest, RequestIsPendingUntilTheDelayHasPassed) {
  const PowerCase& c = GetParam();
  VirtualClock clock;
  sim::Power power(clock);
  EXPECT_EQ(power.state(), PowerState::On);
  clock.advance_us(123);
  power.request(c.request);
  EXPECT_EQ(power.state(), c.pending);
  EXPECT_TRUE(power.running());
  clock.advance_us(3'000'000 - 1);
  EXPECT_EQ(power.state(), c.pending);
  clock.advance_us(1);
  EXPECT_EQ(power.state(), c.final);
  EXPECT_FALSE(power.running());
}

TEST_P(PowerTest, DelayCanBeChanged) {
  const PowerCase& c = GetParam();
  VirtualClock clock;
  sim::Power power(clock);
  power.set_delay_us(10);
  power.request(c.request);
  clock.advance_us(9);
  EXPECT_EQ(power.state(), c.pending);
  clock.advance_us(1);
  EXPECT_EQ(power.state(), c.final);
}

TEST_P(PowerTest, FirstRequestWins) {
  const PowerCase& c = GetParam();
  const PowerRequest other =
      c.request == PowerRequest::Shutdown ? PowerRequest::ColdBoot : PowerRequest::Shutdown;
  VirtualClock clock;
  sim::Power power(clock);
  power.request(c.request);
  clock.advance_us(1'000'000);
  power.request(other);
  EXPECT_EQ(power.state(), c.pending);
  clock.advance_us(10'000'000);
  EXPECT_EQ(power.state(), c.final);
  power.request(other);
  clock.advance_us(10'000'000);
  EXPECT_EQ(power.state(), c.final);
}

// Once the power has gone, the program's next port access or wait is its last.
TEST_P(PowerTest, ProgramEndsAtItsNextWaitOnceThePowerHasGone) {
  const PowerCase& c = GetParam();
  sim::Machine machine;
  int waits = 0;
  const RunResult result = sim::run_routine(machine, [&] {
    machine.power().request(c.request);
    for (int i = 0; i < 1000; ++i) {
      delay_ms(100);
      ++waits;
    }
  });
  EXPECT_EQ(result.kind, c.stop);
  EXPECT_FALSE(result.reason.empty());
  EXPECT_EQ(waits, 29);  // the 30th wait reaches the 3 s delay
  EXPECT_EQ(machine.clock().now_us(), 3'000'000u);
}

TEST_P(PowerTest, ProgramEndsAtItsNextPortAccessOnceThePowerHasGone) {
  const PowerCase& c = GetParam();
  sim::Machine machine;
  machine.power().set_delay_us(500);
  machine.set_port_access_us(10);
  int accesses = 0;
  bool reached_delay = false;
  const RunResult result = sim::run_routine(machine, [&] {
    machine.power().request(c.request);
    for (int i = 0; i < 100; ++i) {
      port_in8(0x80);
      ++accesses;
    }
    reached_delay = true;
    delay_ms(1);
  });
  EXPECT_EQ(result.kind, c.stop);
  EXPECT_EQ(accesses, 49);  // the 50th access reaches the 500 us delay
  EXPECT_FALSE(reached_delay);
}

TEST_P(PowerTest, ProgramThatEndsBeforeTheDelayExitsNormally) {
  const PowerCase& c = GetParam();
  sim::Machine machine;
  const RunResult result = sim::run_routine(machine, [&] {
    machine.power().request(c.request);
    delay_ms(2999);
  });
  EXPECT_TRUE(result.exited(0));
  EXPECT_EQ(machine.power().state(), c.pending);
}

INSTANTIATE_TEST_SUITE_P(
    PowerRequests, PowerTest,
    ::testing::Values(PowerCase{PowerRequest::Shutdown, PowerState::ShutdownPending,
                                PowerState::Off, RunResult::Kind::PoweredOff},
                      PowerCase{PowerRequest::ColdBoot, PowerState::ColdBootPending,
                                PowerState::Rebooted, RunResult::Kind::Rebooted}),
    [](const ::testing::TestParamInfo<PowerCase>& param) {
      return std::string(param.param.request == PowerRequest::Shutdown ? "Shutdown" : "ColdBoot");
    });

}  // namespace
