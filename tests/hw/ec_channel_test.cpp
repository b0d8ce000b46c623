// The mailbox routines: what each one waits for, how long, and whether it writes or reads after
// a wait that ran out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "hw/ec_channel.h"
#include "tests/hw/port_bench.h"

namespace {

using hwtest::EC_MAILBOXES;
using hwtest::EcUnderTest;
using hwtest::mailbox_name;
using hwtest::reads;
using hwtest::write;
using ::testing::ElementsAre;

constexpr uint8_t BYTE = 0xA5;
constexpr uint8_t RAM_ADDRESS = 0x40;
constexpr uint8_t RAM_VALUE = 0x5A;

uint64_t seconds(uint64_t us) {
  return us / 1'000'000;
}

// Sends a command to the EC by hand, so that the routine under test finds an answer pending.
void ask_for_ram_byte(hwtest::PortBench& bench, const EcChannel& channel) {
  bench.machine.out(channel.command_port, sim::Width::W8, 0x80);
  bench.machine.out(channel.data_port, sim::Width::W8, RAM_ADDRESS);
}

class MailboxTest : public ::testing::TestWithParam<EcUnderTest> {
 protected:
  const EcChannel& channel() const { return GetParam().channel; }
  sim::Ec& ec() { return (bench.machine.*GetParam().ec)(); }

  hwtest::PortBench bench;
};

// ec_send_command, ec_send_data and ec_send_data_patient: wait for IBF clear, then write in any
// case.
struct BoundedSend {
  const char* name;
  void (*send)(const EcChannel&, uint8_t);
  bool to_command_port;
  uint32_t reads_before_giving_up;
  uint64_t pause_us_per_busy_read;
};

const BoundedSend BOUNDED_SENDS[] = {
    {"Command", ec_send_command, true, 30001, 0},
    {"Data", ec_send_data, false, 30001, 0},
    {"PatientData", ec_send_data_patient, false, 20001, 1000},
};

void PrintTo(const BoundedSend& routine, std::ostream* os) {
  *os << routine.name;
}

class BoundedSendTest : public ::testing::TestWithParam<std::tuple<EcUnderTest, BoundedSend>> {
 protected:
  const EcChannel& channel() const { return std::get<0>(GetParam()).channel; }
  sim::Ec& ec() { return (bench.machine.*std::get<0>(GetParam()).ec)(); }
  const BoundedSend& routine() const { return std::get<1>(GetParam()); }
  uint16_t target_port() const {
    return routine().to_command_port ? channel().command_port : channel().data_port;
  }
  void send() {
    bench.run([&] { routine().send(channel(), BYTE); });
  }

  hwtest::PortBench bench;
};

TEST_P(BoundedSendTest, IdleEcGetsTheByteAfterOneStatusRead) {
  send();
  EXPECT_THAT(bench.steps(),
              ElementsAre(reads(channel().command_port), write(target_port(), BYTE)));
  EXPECT_EQ(bench.idle_us(), 0u);
}

TEST_P(BoundedSendTest, BusyEcGetsTheByteRightAfterTheFirstReadShowingIbfClear) {
  ec().faults().slow_us = 2500;
  bench.machine.out(channel().command_port, sim::Width::W8, 0x80);
  ec().faults().slow_us = 0;
  send();

  const auto& record = bench.machine.bus().record();
  ASSERT_GE(record.size(), 3u);
  const size_t status_reads = record.size() - 1;
  for (size_t i = 0; i < status_reads; ++i) {
    SCOPED_TRACE("access " + std::to_string(i));
    EXPECT_EQ(record[i].direction, sim::Direction::In);
    EXPECT_EQ(record[i].port, channel().command_port);
    const bool last = i + 1 == status_reads;
    EXPECT_EQ((record[i].value & EC_STATUS_IBF) != 0, !last);
  }
  EXPECT_EQ(record.back().direction, sim::Direction::Out);
  EXPECT_EQ(record.back().port, target_port());
  EXPECT_EQ(record.back().value, BYTE);
  EXPECT_EQ(bench.idle_us(), (status_reads - 1) * routine().pause_us_per_busy_read);
}

TEST_P(BoundedSendTest, JammedEcGetsTheByteAnywayWhenTheWaitRunsOut) {
  bench.jam(ec());
  send();
  EXPECT_THAT(bench.steps(),
              ElementsAre(reads(channel().command_port, routine().reads_before_giving_up),
                          write(target_port(), BYTE)));
  EXPECT_EQ(bench.idle_us(), routine().reads_before_giving_up * routine().pause_us_per_busy_read);
}

INSTANTIATE_TEST_SUITE_P(EcMailboxes, BoundedSendTest,
                         ::testing::Combine(::testing::ValuesIn(EC_MAILBOXES),
                                            ::testing::ValuesIn(BOUNDED_SENDS)),
                         [](const auto& instance) {
                           return std::string(std::get<0>(instance.param).name) +
                                  std::get<1>(instance.param).name;
                         });

// ec_send_data_timed: bounded by the calendar clock, and gives up without writing. The limit is
// in calendar seconds, so a slow bus (100 µs a status read and a clock reading) ends every case
// the same way with a hundredth of the polls, and the polls are recorded merged (a run of equal
// status reads is one record with its count).
class TimedSendTest : public MailboxTest {
 protected:
  TimedSendTest() {
    bench.machine.set_port_access_us(100);
    bench.machine.set_clock_read_us(100);
    bench.machine.bus().set_merge_repeated_reads(true);
  }
  uint8_t send() {
    uint8_t result = 0xEE;
    bench.run([&] { result = ec_send_data_timed(channel(), BYTE); });
    return result;
  }
  // One busy poll: a status read and a clock reading.
  uint64_t poll_us() const {
    return bench.machine.port_access_us() + bench.machine.clock_read_us();
  }
  // The first clock reading comes before the first status read.
  uint64_t first_reading_us() const { return bench.start_us() + bench.machine.clock_read_us(); }
};

TEST_P(TimedSendTest, IdleEcCostsOneStatusReadOneWriteAndOneClockReading) {
  EXPECT_EQ(send(), EC_SEND_OK);
  EXPECT_THAT(bench.steps(),
              ElementsAre(reads(channel().command_port), write(channel().data_port, BYTE)));
  EXPECT_EQ(bench.idle_us(), bench.machine.clock_read_us());
}

TEST_P(TimedSendTest, EcThatTakesTheByteWithinTheLimitGetsIt) {
  ec().faults().slow_us = 10'000'000;
  bench.machine.out(channel().command_port, sim::Width::W8, 0x80);
  ec().faults().slow_us = 0;

  EXPECT_EQ(send(), EC_SEND_OK);
  const uint32_t status_reads = bench.reads_of(channel().command_port);
  EXPECT_GT(status_reads, 1u);
  EXPECT_THAT(bench.steps(), ElementsAre(reads(channel().command_port, status_reads),
                                         write(channel().data_port, BYTE)));
  // One reading before the first poll and one after each busy poll; the last poll was not busy.
  EXPECT_EQ(bench.idle_us(), status_reads * bench.machine.clock_read_us());
}

TEST_P(TimedSendTest, JammedEcIsGivenUpAtTheFirstPollMoreThan15sPastTheFirstReading) {
  bench.jam(ec());
  EXPECT_EQ(send(), EC_SEND_TIMEOUT);

  const uint32_t status_reads = bench.reads_of(channel().command_port);
  EXPECT_THAT(bench.steps(), ElementsAre(reads(channel().command_port, status_reads)));
  EXPECT_EQ(bench.idle_us(), uint64_t{status_reads + 1} * bench.machine.clock_read_us());
  // The calendar counts whole seconds of virtual time; the last reading ends the run.
  EXPECT_EQ(seconds(bench.end_us()) - seconds(first_reading_us()),
            static_cast<uint64_t>(EC_TIMED_LIMIT_S + 1));
  EXPECT_EQ(seconds(bench.end_us() - poll_us()) - seconds(first_reading_us()),
            static_cast<uint64_t>(EC_TIMED_LIMIT_S));
}

TEST_P(TimedSendTest, CalendarSetBackKeepsItWaitingUntil15sPastTheFirstReading) {
  constexpr int32_t SET_BACK_S = 100;
  constexpr uint64_t SET_BACK_AT_US = 5'000'000;
  sim::VirtualClock& clock = bench.machine.clock();
  clock.schedule_at(SET_BACK_AT_US, [&clock] {
    clock.set_calendar_seconds(clock.calendar_seconds() - SET_BACK_S);
  });
  bench.jam(ec());
  const int32_t calendar_at_first_reading =
      clock.calendar_seconds() +
      static_cast<int32_t>(seconds(clock.now_us() + bench.machine.clock_read_us()) -
                           seconds(clock.now_us()));

  EXPECT_EQ(send(), EC_SEND_TIMEOUT);

  EXPECT_TRUE(bench.writes().empty());
  EXPECT_EQ(clock.calendar_seconds() - calendar_at_first_reading, EC_TIMED_LIMIT_S + 1);
  EXPECT_EQ(seconds(bench.end_us()) - seconds(first_reading_us()),
            static_cast<uint64_t>(EC_TIMED_LIMIT_S + 1 + SET_BACK_S));
  EXPECT_EQ(seconds(bench.end_us() - poll_us()) - seconds(first_reading_us()),
            static_cast<uint64_t>(EC_TIMED_LIMIT_S + SET_BACK_S));
}

INSTANTIATE_TEST_SUITE_P(EcMailboxes, TimedSendTest, ::testing::ValuesIn(EC_MAILBOXES),
                         mailbox_name);

// ec_read_data: waits for OBF, then reads the data port in any case.
class ReadDataTest : public MailboxTest {
 protected:
  void SetUp() override { ec().set_ram(RAM_ADDRESS, RAM_VALUE); }
  uint8_t read() {
    uint8_t value = 0;
    bench.run([&] { value = ec_read_data(channel()); });
    return value;
  }
};

TEST_P(ReadDataTest, WaitingAnswerIsReadAfterOneStatusRead) {
  ask_for_ram_byte(bench, channel());
  EXPECT_EQ(read(), RAM_VALUE);
  EXPECT_THAT(bench.steps(),
              ElementsAre(reads(channel().command_port), reads(channel().data_port)));
}

TEST_P(ReadDataTest, LateAnswerIsReadRightAfterTheFirstReadShowingObf) {
  bench.machine.out(channel().command_port, sim::Width::W8, 0x80);
  ec().faults().slow_us = 2000;
  bench.machine.out(channel().data_port, sim::Width::W8, RAM_ADDRESS);

  EXPECT_EQ(read(), RAM_VALUE);
  const auto& record = bench.machine.bus().record();
  ASSERT_GE(record.size(), 3u);
  const size_t status_reads = record.size() - 1;
  for (size_t i = 0; i < status_reads; ++i) {
    SCOPED_TRACE("access " + std::to_string(i));
    EXPECT_EQ(record[i].port, channel().command_port);
    const bool last = i + 1 == status_reads;
    EXPECT_EQ((record[i].value & EC_STATUS_OBF) != 0, last);
  }
  EXPECT_EQ(record.back().direction, sim::Direction::In);
  EXPECT_EQ(record.back().port, channel().data_port);
  EXPECT_EQ(bench.idle_us(), 0u);
}

TEST_P(ReadDataTest, MissingAnswerStillReadsTheDataPortAfter30001StatusReads) {
  // The data port keeps showing the last byte read from it.
  ask_for_ram_byte(bench, channel());
  bench.machine.in(channel().data_port, sim::Width::W8);

  EXPECT_EQ(read(), RAM_VALUE);
  EXPECT_THAT(bench.steps(),
              ElementsAre(reads(channel().command_port, 30001), reads(channel().data_port)));
  EXPECT_EQ(bench.idle_us(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EcMailboxes, ReadDataTest, ::testing::ValuesIn(EC_MAILBOXES),
                         mailbox_name);

// ec_read_data_checked and ec_read_data_flagged: the same wait and read, and they tell a byte
// the EC gave from one the port merely held. Both as the flagged form: the byte, plus
// EC_READ_RAN_OUT when the wait ran out.
struct CheckedRead {
  const char* name;
  uint16_t (*read)(const EcChannel&);
};

const CheckedRead CHECKED_READS[] = {
    {"Flagged", ec_read_data_flagged},
    {"Checked",
     [](const EcChannel& channel) {
       uint8_t byte = 0;
       const bool answered = ec_read_data_checked(channel, &byte);
       return static_cast<uint16_t>(byte | (answered ? 0 : EC_READ_RAN_OUT));
     }},
};

class CheckedReadTest : public ::testing::TestWithParam<std::tuple<EcUnderTest, CheckedRead>> {
 protected:
  void SetUp() override { ec().set_ram(RAM_ADDRESS, RAM_VALUE); }
  const EcChannel& channel() const { return std::get<0>(GetParam()).channel; }
  sim::Ec& ec() { return (bench.machine.*std::get<0>(GetParam()).ec)(); }
  uint16_t read() {
    uint16_t value = 0;
    bench.run([&] { value = std::get<1>(GetParam()).read(channel()); });
    return value;
  }

  hwtest::PortBench bench;
};

TEST_P(CheckedReadTest, WaitingAnswerIsTheEcsByte) {
  ask_for_ram_byte(bench, channel());
  EXPECT_EQ(read(), RAM_VALUE);
  EXPECT_THAT(bench.steps(),
              ElementsAre(reads(channel().command_port), reads(channel().data_port)));
}

TEST_P(CheckedReadTest, MissingAnswerIsWhatThePortHeldMarkedAsRunOut) {
  ask_for_ram_byte(bench, channel());
  bench.machine.in(channel().data_port, sim::Width::W8);

  EXPECT_EQ(read(), EC_READ_RAN_OUT | RAM_VALUE);
  EXPECT_THAT(bench.steps(),
              ElementsAre(reads(channel().command_port, 30001), reads(channel().data_port)));
}

std::string checked_read_name(
    const ::testing::TestParamInfo<std::tuple<EcUnderTest, CheckedRead>>& instance) {
  return std::string(std::get<0>(instance.param).name) + std::get<1>(instance.param).name;
}

INSTANTIATE_TEST_SUITE_P(EcMailboxes, CheckedReadTest,
                         ::testing::Combine(::testing::ValuesIn(EC_MAILBOXES),
                                            ::testing::ValuesIn(CHECKED_READS)),
                         checked_read_name);

}  // namespace
