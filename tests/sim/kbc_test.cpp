// The 8042 keyboard controller as a driver uses it: status polling on 0x64, commands on 0x64,
// device bytes and answers on 0x60, and 0xD4 to reach the auxiliary device.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ports.h"
#include "platform/sim/runner.h"

namespace {

using sim::KBC_COMMAND_PORT;
using sim::KBC_DATA_PORT;
using sim::KBC_STATUS_AUX_OBF;
using sim::KBC_STATUS_IBF;
using sim::KBC_STATUS_OBF;
using sim::KbcTarget;
using sim::Width;

// Controller command that sends only the next data-port byte to the auxiliary device. The other
// constants are either controller commands, sent with command(), or device bytes and answers seen
// on the data port.
constexpr uint8_t WRITE_AUX = 0xD4;
constexpr uint8_t DISABLE_KEYBOARD_INTERFACE = 0xAD;
constexpr uint8_t ENABLE_KEYBOARD_INTERFACE = 0xAE;
constexpr uint8_t DISABLE_AUX_INTERFACE = 0xA7;
constexpr uint8_t ENABLE_AUX_INTERFACE = 0xA8;
// Device bytes sent with to_device. In the cases below, a working device answers each one with
// ACK, and DEVICE_RESET also queues SELF_TEST_PASSED after its ACK.
constexpr uint8_t DEVICE_ENABLE = 0xF4;
constexpr uint8_t DEVICE_DISABLE = 0xF5;
constexpr uint8_t DEVICE_RESET = 0xFF;
constexpr uint8_t ACK = 0xFA;
// A device answers RESEND instead of ACK to a byte it does not recognise, such as 0x42 in the
// cases below.
constexpr uint8_t RESEND = 0xFE;
constexpr uint8_t SELF_TEST_PASSED = 0xAA;

// Fixture with a fresh sim::Machine and thin 8-bit port helpers. Tests drive the controller only
// through port accesses, then check its inner state through machine.kbc().
class KbcTest : public ::testing::Test {
 protected:
  // Status is read from the same port that takes commands: a read and a write of KBC_COMMAND_PORT
  // reach different registers.
  uint8_t status() { return static_cast<uint8_t>(machine.in(KBC_COMMAND_PORT, Width::W8)); }
  // Takes the answer at the head of the queue. Once the queue is empty, OBF clears, but further
  // reads keep returning the last byte.
  uint8_t read_data() { return static_cast<uint8_t>(machine.in(KBC_DATA_PORT, Width::W8)); }
  void command(uint8_t byte) { machine.out(KBC_COMMAND_PORT, Width::W8, byte); }
  void data(uint8_t byte) { machine.out(KBC_DATA_PORT, Width::W8, byte); }
  // One byte to a device, through 0xD4 when it is meant for the auxiliary device.
  void to_device(bool aux, uint8_t byte) {
    // Without the 0xD4 prefix the byte goes to the keyboard. The prefix covers only this one byte,
    // so it is written again for every aux byte.
    if (aux) command(WRITE_AUX);
    data(byte);
  }
  // The answer a device gave, if any, and whether the controller marked it as the aux device's.
  struct Answer {
    uint8_t byte;
    bool from_aux;
  };
  // Returns nullopt when OBF is clear, so callers can loop until the buffer drains. The aux flag
  // comes from the same status read that found OBF set, taken before read_data() consumes the
  // byte.
  std::optional<Answer> answer() {
    const uint8_t st = status();
    if ((st & KBC_STATUS_OBF) == 0) return std::nullopt;
    const bool from_aux = (st & KBC_STATUS_AUX_OBF) != 0;
    return Answer{read_data(), from_aux};
  }

  // gtest builds a new fixture for each test, so faults, logs and recordings never carry over from
  // one test to the next.
  sim::Machine machine;
};

// A new controller must accept input at once and have nothing to read. output_pending() counts the
// answers still queued.
TEST_F(KbcTest, IdleControllerHasBothBuffersEmpty) {
  EXPECT_EQ(status() & (KBC_STATUS_OBF | KBC_STATUS_IBF), 0);
  EXPECT_EQ(machine.kbc().output_pending(), 0u);
}

// The exact traffic of a driver that turns mouse reporting off, checked access by access.
TEST_F(KbcTest, DriverSequenceDisablesAuxReportingAndLeavesKeyboardScanning) {
  // Turned on before the routine runs so that every access it makes is captured in record().
  machine.bus().set_recording(true);
  uint8_t before_command = 0, after_command = 0, after_data = 0, answer_byte = 0, after_read = 0;
  // The routine uses the platform's port_in8/port_out8, as driver code would. Values are copied
  // out because the checks run after the routine returns.
  const auto result = sim::run_routine(machine, [&] {
    before_command = port_in8(KBC_COMMAND_PORT);
    port_out8(KBC_COMMAND_PORT, WRITE_AUX);
    after_command = port_in8(KBC_COMMAND_PORT);
    port_out8(KBC_DATA_PORT, DEVICE_DISABLE);
    after_data = port_in8(KBC_COMMAND_PORT);
    answer_byte = port_in8(KBC_DATA_PORT);
    after_read = port_in8(KBC_COMMAND_PORT);
  });
  // result.reason is printed only when the routine did not exit with 0.
  ASSERT_TRUE(result.exited(0)) << result.reason;

  EXPECT_EQ(before_command & KBC_STATUS_IBF, 0) << "controller busy before the command";
  EXPECT_EQ(after_command & (KBC_STATUS_IBF | KBC_STATUS_OBF), 0)
      << "0xD4 must be taken and must not answer";
  EXPECT_EQ(after_data & KBC_STATUS_IBF, 0);
  EXPECT_NE(after_data & KBC_STATUS_OBF, 0) << "no answer waiting after 0xF5";
  EXPECT_NE(after_data & KBC_STATUS_AUX_OBF, 0) << "answer not marked as the aux device's";
  EXPECT_EQ(answer_byte, ACK);
  EXPECT_EQ(after_read & KBC_STATUS_OBF, 0) << "the answer was read but is still waiting";
  EXPECT_FALSE(machine.kbc().aux_reporting());
  EXPECT_TRUE(machine.kbc().keyboard_scanning());

  const auto& record = machine.bus().record();
  // Seven accesses in program order: status, 0xD4, status, 0xF5, status, data read, status. Index
  // 1 is the command write and index 5 is the read of the answer.
  ASSERT_EQ(record.size(), 7u);
  EXPECT_EQ(record[1].direction, sim::Direction::Out);
  EXPECT_EQ(record[1].port, KBC_COMMAND_PORT);
  EXPECT_EQ(record[1].value, WRITE_AUX);
  EXPECT_EQ(record[5].direction, sim::Direction::In);
  EXPECT_EQ(record[5].port, KBC_DATA_PORT);
  EXPECT_EQ(record[5].value, ACK);

  // The log holds only bytes written to the controller and where each one went. Five of the seven
  // accesses were reads, so there are two entries, and the 0xD4 itself is logged as Controller.
  const std::vector<sim::KbcLogEntry>& log = machine.kbc().log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].target, KbcTarget::Controller);
  EXPECT_EQ(log[0].byte, WRITE_AUX);
  EXPECT_EQ(log[1].target, KbcTarget::Aux);
  EXPECT_EQ(log[1].byte, DEVICE_DISABLE);
}

// Device commands: each byte goes to one device, whose answers come back in order and marked
// with their source; only the addressed device changes state.
struct DeviceCommandCase {
  std::string name;
  bool aux;
  // Sent in order, all to the keyboard or all to the aux device.
  std::vector<uint8_t> bytes;
  // Every answer expected across all bytes, concatenated in arrival order.
  std::vector<uint8_t> answers;
  bool keyboard_scanning;
  bool aux_reporting;
};
// Lets gtest print the case name rather than the raw bytes when a parameter appears in failure
// output.
void PrintTo(const DeviceCommandCase& c, std::ostream* os) {
  *os << c.name;
}

class KbcDeviceCommandTest : public KbcTest,
                             public ::testing::WithParamInterface<DeviceCommandCase> {};

TEST_P(KbcDeviceCommandTest, DeviceAnswersAndChangesOnlyItsOwnState) {
  const DeviceCommandCase& c = GetParam();
  std::vector<uint8_t> answers;
  for (const uint8_t byte : c.bytes) {
    to_device(c.aux, byte);
    // Four is more than the two answers a reset produces. An answer too many still shows up in the
    // comparison below.
    for (int n = 0; n < 4; ++n) {  // bounded: a stuck output buffer must not hang the test
      const auto a = answer();
      if (!a) break;
      // int{byte} is needed because a uint8_t would stream as a character.
      EXPECT_EQ(a->from_aux, c.aux) << "answer to 0x" << std::hex << int{byte};
      answers.push_back(a->byte);
    }
  }
  EXPECT_EQ(answers, c.answers);
  EXPECT_EQ(machine.kbc().keyboard_scanning(), c.keyboard_scanning);
  EXPECT_EQ(machine.kbc().aux_reporting(), c.aux_reporting);
  // Confirms the drain loop stopped because the buffer emptied, not because it reached its bound
  // with an answer still waiting.
  EXPECT_EQ(status() & KBC_STATUS_OBF, 0) << "an answer too many is waiting";
}

// For example, KeyboardResetAfterDisable sends F5 then FF. F5 gives ACK and stops scanning; FF
// gives ACK and SELF_TEST_PASSED and leaves scanning on, so reset undoes the disable. The lambda
// names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Kbc, KbcDeviceCommandTest,
    ::testing::Values(
        DeviceCommandCase{"KeyboardDisable", false, {DEVICE_DISABLE}, {ACK}, false, true},
        DeviceCommandCase{
            "KeyboardReEnable", false, {DEVICE_DISABLE, DEVICE_ENABLE}, {ACK, ACK}, true, true},
        DeviceCommandCase{"KeyboardDisableTwice",
                          false,
                          {DEVICE_DISABLE, DEVICE_DISABLE},
                          {ACK, ACK},
                          false,
                          true},
        DeviceCommandCase{"AuxDisable", true, {DEVICE_DISABLE}, {ACK}, true, false},
        DeviceCommandCase{
            "AuxReEnable", true, {DEVICE_DISABLE, DEVICE_ENABLE}, {ACK, ACK}, true, true},
        DeviceCommandCase{"KeyboardResetAfterDisable",
                          false,
                          {DEVICE_DISABLE, DEVICE_RESET},
                          {ACK, ACK, SELF_TEST_PASSED},
                          true,
                          true},
        DeviceCommandCase{"AuxResetAfterDisable",
                          true,
                          {DEVICE_DISABLE, DEVICE_RESET},
                          {ACK, ACK, SELF_TEST_PASSED},
                          true,
                          true},
        DeviceCommandCase{"KeyboardUnknownByteAsksForResend", false, {0x42}, {RESEND}, true, true},
        DeviceCommandCase{"AuxUnknownByteAsksForResend", true, {0x42}, {RESEND}, true, true}),
    [](const auto& case_info) { return case_info.param.name; });

// Two DEVICE_DISABLE bytes after one 0xD4: the first reaches the aux device, the second reaches
// the keyboard.
TEST_F(KbcTest, WriteAuxRoutesOnlyTheNextDataByte) {
  command(WRITE_AUX);
  data(DEVICE_DISABLE);
  data(DEVICE_DISABLE);
  EXPECT_FALSE(machine.kbc().aux_reporting());
  EXPECT_FALSE(machine.kbc().keyboard_scanning()) << "the second byte should reach the keyboard";

  // Both answers queue without a read in between. The aux flag seen with each one belongs to the
  // answer at the head of the queue, not to the last byte sent.
  const auto first = answer();
  const auto second = answer();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->from_aux);
  EXPECT_FALSE(second->from_aux);

  const std::vector<sim::KbcLogEntry>& log = machine.kbc().log();
  // 0xD4 to the controller, then one byte each to the aux device and the keyboard.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].target, KbcTarget::Aux);
  EXPECT_EQ(log[2].target, KbcTarget::Keyboard);
}

TEST_F(KbcTest, AnswersQueueInOrderAndTheLastOneStaysReadable) {
  to_device(false, DEVICE_RESET);
  // Reset queues both answers at once, before anything is read.
  EXPECT_EQ(machine.kbc().output_pending(), 2u);
  EXPECT_EQ(read_data(), ACK);
  EXPECT_NE(status() & KBC_STATUS_OBF, 0) << "second answer lost";
  EXPECT_EQ(read_data(), SELF_TEST_PASSED);
  EXPECT_EQ(status() & KBC_STATUS_OBF, 0);
  // Reads past the end return SELF_TEST_PASSED again and do not set OBF.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(read_data(), SELF_TEST_PASSED) << "read " << i;
  EXPECT_EQ(status() & KBC_STATUS_OBF, 0) << "re-reading made a byte appear";
}

// Controller commands for the two interfaces: state changes, no answer.
struct InterfaceCase {
  std::string name;
  // Controller commands, sent in order through command().
  std::vector<uint8_t> commands;
  // Expected interface state after the last command.
  bool keyboard_interface_enabled;
};
void PrintTo(const InterfaceCase& c, std::ostream* os) {
  *os << c.name;
}

class KbcInterfaceTest : public KbcTest, public ::testing::WithParamInterface<InterfaceCase> {};

// Each command is taken at once (IBF clear) and produces no answer (OBF clear).
TEST_P(KbcInterfaceTest, CommandsSetKeyboardInterfaceWithoutAnswering) {
  for (const uint8_t byte : GetParam().commands) {
    command(byte);
    EXPECT_EQ(status() & (KBC_STATUS_OBF | KBC_STATUS_IBF), 0)
        << "after 0x" << std::hex << int{byte};
  }
  EXPECT_EQ(machine.kbc().keyboard_interface_enabled(), GetParam().keyboard_interface_enabled);
  // Interface commands change the controller's own flag, not the keyboard's scanning state, which
  // only F5 clears here.
  EXPECT_TRUE(machine.kbc().keyboard_scanning()) << "the keyboard itself was not addressed";
}

// The last keyboard interface command decides the state, and aux interface commands never touch
// the keyboard flag.
INSTANTIATE_TEST_SUITE_P(
    Kbc, KbcInterfaceTest,
    ::testing::Values(
        InterfaceCase{"Disable", {DISABLE_KEYBOARD_INTERFACE}, false},
        InterfaceCase{
            "DisableThenEnable", {DISABLE_KEYBOARD_INTERFACE, ENABLE_KEYBOARD_INTERFACE}, true},
        InterfaceCase{
            "EnableThenDisable", {ENABLE_KEYBOARD_INTERFACE, DISABLE_KEYBOARD_INTERFACE}, false},
        InterfaceCase{"AuxInterfaceCommandsLeaveKeyboardAlone",
                      {DISABLE_AUX_INTERFACE, ENABLE_AUX_INTERFACE, DISABLE_AUX_INTERFACE},
                      true},
        InterfaceCase{"AuxCommandsDoNotUndoKeyboardDisable",
                      {DISABLE_KEYBOARD_INTERFACE, ENABLE_AUX_INTERFACE},
                      false}),
    [](const auto& case_info) { return case_info.param.name; });

// Faulty devices and a dead controller: what a driver sees when it sends one device byte.
struct FaultCase {
  std::string name;
  // The controller never takes a byte, so IBF stays set.
  bool dead;
  // The device receives bytes but neither answers nor changes state.
  bool keyboard_silent;
  bool aux_silent;
  bool to_aux;
  // nullopt when no answer is expected.
  std::optional<uint8_t> answer;
  bool keyboard_scanning;
  bool aux_reporting;
};
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class KbcFaultTest : public KbcTest, public ::testing::WithParamInterface<FaultCase> {};

// Each case sets its faults, then sends one DEVICE_DISABLE, routed by to_aux.
TEST_P(KbcFaultTest, DisableReachesOnlyWorkingDevices) {
  const FaultCase& c = GetParam();
  machine.kbc().set_dead(c.dead);
  machine.kbc().set_keyboard_silent(c.keyboard_silent);
  machine.kbc().set_aux_silent(c.aux_silent);

  to_device(c.to_aux, DEVICE_DISABLE);
  const auto a = answer();
  ASSERT_EQ(a.has_value(), c.answer.has_value());
  if (a) {
    EXPECT_EQ(a->byte, *c.answer);
    // An answer must carry the mark of the device that was addressed.
    EXPECT_EQ(a->from_aux, c.to_aux);
  }
  // IBF stays set only when the controller is dead.
  EXPECT_EQ((status() & KBC_STATUS_IBF) != 0, c.dead);
  EXPECT_EQ(machine.kbc().keyboard_scanning(), c.keyboard_scanning);
  EXPECT_EQ(machine.kbc().aux_reporting(), c.aux_reporting);
}

// For example, SilentKeyboardLeavesAuxWorking: a silent keyboard does not affect a byte routed
// through 0xD4, which is answered with ACK and turns aux reporting off.
INSTANTIATE_TEST_SUITE_P(
    Kbc, KbcFaultTest,
    ::testing::Values(
        FaultCase{"SilentKeyboardIgnoresKeyboardByte", false, true, false, false, std::nullopt,
                  true, true},
        FaultCase{"SilentKeyboardLeavesAuxWorking", false, true, false, true, ACK, true, false},
        FaultCase{"SilentAuxIgnoresAuxByte", false, false, true, true, std::nullopt, true, true},
        FaultCase{"SilentAuxLeavesKeyboardWorking", false, false, true, false, ACK, false, true},
        FaultCase{"BothSilentNoAnswerToAux", false, true, true, true, std::nullopt, true, true},
        FaultCase{"DeadControllerLosesKeyboardByte", true, false, false, false, std::nullopt, true,
                  true},
        FaultCase{"DeadControllerLosesAuxByte", true, false, false, true, std::nullopt, true,
                  true}),
    [](const auto& case_info) { return case_info.param.name; });

// A silent aux device still uses up the 0xD4 routing, so the next unprefixed byte reaches the
// keyboard instead of staying bound for aux.
TEST_F(KbcTest, SilentAuxStillConsumesTheRouting) {
  machine.kbc().set_aux_silent(true);
  command(WRITE_AUX);
  data(DEVICE_DISABLE);
  EXPECT_FALSE(answer().has_value());
  data(DEVICE_DISABLE);  // no 0xD4 this time: the keyboard's
  const auto a = answer();
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->byte, ACK);
  EXPECT_FALSE(a->from_aux);
  EXPECT_FALSE(machine.kbc().keyboard_scanning());
  EXPECT_TRUE(machine.kbc().aux_reporting());
}

TEST_F(KbcTest, DeadControllerNeverTakesAByte) {
  machine.kbc().set_dead(true);
  // IBF stays set however often status is polled.
  for (int poll = 0; poll < 100; ++poll) {
    ASSERT_NE(status() & KBC_STATUS_IBF, 0) << "input buffer emptied at poll " << poll;
  }
  // Writes to a dead controller change nothing and leave no log entries: the 0xAD, the 0xD4 and
  // the data byte are all dropped.
  command(DISABLE_KEYBOARD_INTERFACE);
  command(WRITE_AUX);
  data(DEVICE_DISABLE);
  EXPECT_NE(status() & KBC_STATUS_IBF, 0);
  EXPECT_EQ(status() & KBC_STATUS_OBF, 0);
  EXPECT_TRUE(machine.kbc().keyboard_interface_enabled()) << "0xAD was taken";
  EXPECT_TRUE(machine.kbc().aux_reporting());
  EXPECT_TRUE(machine.kbc().keyboard_scanning());
  EXPECT_TRUE(machine.kbc().log().empty());

  // Nothing was latched while dead: once alive again a data byte goes to the keyboard.
  machine.kbc().set_dead(false);
  // IBF clears as soon as the controller is no longer dead.
  EXPECT_EQ(status() & KBC_STATUS_IBF, 0);
  // This reaches the keyboard, showing that the 0xD4 written while dead was not remembered.
  data(DEVICE_DISABLE);
  EXPECT_FALSE(machine.kbc().keyboard_scanning());
  EXPECT_TRUE(machine.kbc().aux_reporting());
}

// Fault hit counters: a dead controller counts every byte it never took, a silent device every
// command it left without an answer.
struct KbcHitsCase {
  const char* name = "";
  bool dead = false;
  bool keyboard_silent = false;
  bool aux_silent = false;
  bool command_first = false;     // a controller command (0xAD) before the device bytes
  std::vector<bool> to_aux = {};  // one DEVICE_ENABLE per entry: to the aux device or keyboard
  // Counters not named in a case stay zero because of the designated initializers.
  sim::KbcFaultHits expected = {};
};
void PrintTo(const KbcHitsCase& c, std::ostream* out) {
  *out << c.name;
}

class KbcFaultHitsTest : public KbcTest, public ::testing::WithParamInterface<KbcHitsCase> {};

// Sets the faults, optionally sends 0xAD, sends DEVICE_ENABLE once per to_aux entry, then compares
// the three counters.
TEST_P(KbcFaultHitsTest, CountsTheBytesTheFaultIgnored) {
  const KbcHitsCase& c = GetParam();
  machine.kbc().set_dead(c.dead);
  machine.kbc().set_keyboard_silent(c.keyboard_silent);
  machine.kbc().set_aux_silent(c.aux_silent);
  if (c.command_first) command(DISABLE_KEYBOARD_INTERFACE);
  for (bool aux : c.to_aux)
    to_device(aux, DEVICE_ENABLE);
  const sim::KbcFaultHits& hits = machine.kbc().fault_hits();
  EXPECT_EQ(hits.dead, c.expected.dead);
  EXPECT_EQ(hits.keyboard_silent, c.expected.keyboard_silent);
  EXPECT_EQ(hits.aux_silent, c.expected.aux_silent);
}

// DeadCountsCommandsAndData: 0xAD, one keyboard data byte, then 0xD4 plus one data byte makes
// four. In SilentKeyboard, the aux byte counts nowhere. 0xAD alone counts nothing for silent
// devices, and a dead controller keeps bytes from reaching a silent device, so only dead is
// counted.
INSTANTIATE_TEST_SUITE_P(
    Kbc, KbcFaultHitsTest,
    ::testing::Values(KbcHitsCase{.name = "NoFault", .to_aux = {false, true}},
                      KbcHitsCase{.name = "DeadNeverWrittenTo", .dead = true},
                      KbcHitsCase{
                          .name = "DeadCountsCommandsAndData",  // 0xAD, 0xD4 and two data bytes
                          .dead = true,
                          .command_first = true,
                          .to_aux = {false, true},
                          .expected = {.dead = 4}},
                      KbcHitsCase{.name = "SilentKeyboard",
                                  .keyboard_silent = true,
                                  .to_aux = {false, true, false},
                                  .expected = {.keyboard_silent = 2}},
                      KbcHitsCase{.name = "SilentAux",
                                  .aux_silent = true,
                                  .to_aux = {false, true},
                                  .expected = {.aux_silent = 1}},
                      KbcHitsCase{.name = "SilentDevicesOnlyCommandsToTheController",
                                  .keyboard_silent = true,
                                  .aux_silent = true,
                                  .command_first = true},
                      KbcHitsCase{.name = "DeadHidesTheDevicesFromTheirSilence",
                                  .dead = true,
                                  .keyboard_silent = true,
                                  .aux_silent = true,
                                  .to_aux = {false},
                                  .expected = {.dead = 1}}));

}  // namespace
