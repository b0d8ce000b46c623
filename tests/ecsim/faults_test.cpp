// ecsim's faults in the summary: each --fault with how often it fired, and the counter each one
// is read from.
#include "apps/ecsim/faults.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sim/io_bus.h"
#include "sim/machine.h"

namespace {

// A fault as it would be given to --fault, how many times it fired, and the exact sentence
// describe_fault must make of the two.
struct WordingCase {
  const char* fault;
  uint64_t fired;
  const char* wording;
};
// gtest finds this overload by argument-dependent lookup and uses it to name a parameter in its
// output, so a failing case reads as "ec2.mute fired 2 times" and not as raw struct bytes.
void PrintTo(const WordingCase& c, std::ostream* out) {
  *out << c.fault << " fired " << c.fired;
}

class FaultWordingTest : public ::testing::TestWithParam<WordingCase> {};

TEST_P(FaultWordingTest, NamesTheFaultAndHowOftenItFired) {
  const WordingCase& c = GetParam();
  EXPECT_EQ(ecsim::describe_fault(c.fault, c.fired), c.wording);
}

// The counts cover each wording branch: 0 gives "never fired", 1 gives "once", and anything larger
// gives "N times". The largest uint64_t is printed in full, so the count must reach the text
// without being narrowed.
INSTANTIATE_TEST_SUITE_P(
    Ecsim, FaultWordingTest,
    ::testing::Values(
        WordingCase{.fault = "file.open-fails=x.bin",
                    .fired = 0,
                    .wording = "file.open-fails=x.bin never fired"},
        WordingCase{
            .fault = "ec1.stall=5:100", .fired = 1, .wording = "ec1.stall=5:100 fired once"},
        WordingCase{.fault = "ec2.mute", .fired = 2, .wording = "ec2.mute fired 2 times"},
        WordingCase{.fault = "ec1.stuck=0x2000:0xFF",
                    .fired = 12,
                    .wording = "ec1.stuck=0x2000:0xFF fired 12 times"},
        WordingCase{.fault = "ec1.slow=2",
                    .fired = 18446744073709551615u,
                    .wording = "ec1.slow=2 fired 18446744073709551615 times"}));

// Each fault is read from its own counter: what the machine is made to do fires some of them.
enum class MachineAction : uint8_t {
  Nothing,
  // Each request obtains 16 bytes. With mem.fail=2 only the second of the three fails, so that
  // fault fires once, while mem.fail=4 is never reached and fires 0 times.
  ThreeMemoryRequests,
  OpenFlashBin,          // file FLASH.BIN opened for reading (it does not exist)
  KeyboardCommand,       // 0xF4 written to the keyboard
  ByteToEc1CommandPort,  // one byte written to the main EC
};

// The faults are applied before the action. fired holds one expected count per entry of faults, in
// the same order, so two entries of one kind, such as the two ec2.stuck cases, are counted apart.
struct FiredCase {
  const char* name;
  std::vector<std::string> faults;
  MachineAction action;
  std::vector<uint64_t> fired;
};
void PrintTo(const FiredCase& c, std::ostream* out) {
  *out << c.name;
}

class FaultsFiredTest : public ::testing::TestWithParam<FiredCase> {};

TEST_P(FaultsFiredTest, ReadsEachFaultFromItsCounter) {
  const FiredCase& c = GetParam();
  sim::Machine machine;
  // A present value is an error message about a spec. Every spec here must be accepted, so a
  // rejected one stops the case before the action runs.
  ASSERT_FALSE(ecsim::apply_faults(machine, c.faults).has_value());
  switch (c.action) {
    case MachineAction::Nothing:
      break;
    case MachineAction::ThreeMemoryRequests:
      for (int i = 0; i < 3; ++i)
        machine.memory().obtain(16);
      break;
    case MachineAction::OpenFlashBin:
      machine.files().open_read("FLASH.BIN");
      break;
    case MachineAction::KeyboardCommand:
      machine.out(0x60, sim::Width::W8, 0xF4);
      break;
    case MachineAction::ByteToEc1CommandPort:
      // The port comes from EC1's own config, so the byte reaches the main EC whichever command
      // port it is configured with. ec1.slow fires on this write; ec2.slow and ec1.stall stay at
      // 0.
      machine.out(machine.ec1().config().command_port, sim::Width::W8, 0x04);
      break;
  }
  // The counters are read only after the action, once per given fault.
  EXPECT_EQ(ecsim::faults_fired(machine, c.faults), c.fired);
}

INSTANTIATE_TEST_SUITE_P(
    Ecsim, FaultsFiredTest,
    ::testing::Values(
        FiredCase{.name = "NoneGiven", .faults = {}, .action = MachineAction::Nothing, .fired = {}},
        FiredCase{.name = "NothingDone",
                  .faults = {"ec1.slow=5", "kbc.dead", "mem.fail=1", "file.open-fails=*",
                             "ec2.stuck=0x10:0x01", "ec2.stuck=0x20:0x02"},
                  .action = MachineAction::Nothing,
                  .fired = {0, 0, 0, 0, 0, 0}},
        FiredCase{.name = "MemoryFailsTheSecondNotTheFourth",
                  .faults = {"mem.fail=2", "file.read-fails=*"},
                  .action = MachineAction::ThreeMemoryRequests,
                  .fired = {1, 0}},
        FiredCase{.name = "MemoryFailureNeverReached",
                  .faults = {"mem.fail=4"},
                  .action = MachineAction::ThreeMemoryRequests,
                  .fired = {0}},
        FiredCase{.name = "FileOpenedAndAnotherNot",
                  .faults = {"file.open-fails=flash.bin", "file.create-fails=flash.bin"},
                  .action = MachineAction::OpenFlashBin,
                  .fired = {1, 0}},
        FiredCase{.name = "SilentKeyboard",
                  .faults = {"kbc.silent", "ec1.slow=5"},
                  .action = MachineAction::KeyboardCommand,
                  .fired = {1, 0}},
        FiredCase{.name = "DeadControllerTakesNothingForTheKeyboard",
                  .faults = {"kbc.dead", "kbc.silent"},
                  .action = MachineAction::KeyboardCommand,
                  .fired = {1, 0}},
        FiredCase{.name = "SlowMainEcNotTheSecond",
                  .faults = {"ec2.slow=5", "ec1.slow=5", "ec1.stall=1:100"},
                  .action = MachineAction::ByteToEc1CommandPort,
                  .fired = {0, 1, 0}}));

}  // namespace
