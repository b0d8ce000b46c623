// The EC model as the flashing programs see it: the two ports and their handshake bits, the
// normal-mode commands, the flash-mode frames, NOR flash behaviour and every fault knob.
#include <gtest/gtest.h>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ports.h"
#include "platform/sim/runner.h"
#include "sim/ec.h"
#include "sim/machine.h"

namespace {

using sim::Ec;
using sim::EcLogEntry;
using sim::PowerState;
using sim::Width;

// Both are status bits read from an EC's command port. OBF means an answer byte waits on the data
// port, and IBF means the EC has not yet taken the host's last byte.
constexpr uint8_t OBF = sim::EC_STATUS_OBF;
constexpr uint8_t IBF = sim::EC_STATUS_IBF;
// One erase and read block. A frame's block byte n addresses n * 0x10000, so block 1 starts at
// 0x10000.
constexpr uint32_t BLOCK_SIZE = 0x10000;
// A wait that never succeeds therefore gives up after 100 ms of virtual time. That is far beyond
// the 20'000 µs of the slowest slow case here.
constexpr int POLL_LIMIT = 100000;  // status reads, one microsecond each

// Normal-mode commands.
constexpr uint8_t READ_RAM = 0x80;
// Normal-mode command bytes go to the command port. Any parameters, such as READ_RAM's address or
// COLD_BOOT's two bytes, follow on the data port.
constexpr uint8_t GET_PROJECT = 0x92;
constexpr uint8_t GET_VERSION = 0x93;
constexpr uint8_t QUERY_MAKER = 0x04;
constexpr uint8_t SHUTDOWN = 0x95;
constexpr uint8_t COLD_BOOT = 0x97;
// Switches the EC into flash mode. Once it is in flash mode, 0xDC is only a stray byte, as the
// flash-mode stray list below checks.
constexpr uint8_t ENTER_FLASH = 0xDC;

// Flash-mode frames and the flash instructions inside them.
constexpr uint8_t FRAME_ERASE = 0x01;
// Frames go on the command port. Erase and program frames are five bytes (frame, instruction,
// block, middle, low address), and a read frame is two bytes (frame, block).
constexpr uint8_t FRAME_PROGRAM = 0x02;
constexpr uint8_t FRAME_READ = 0x03;
// Has the same value as QUERY_MAKER, so the raw byte 0x04 is a maker query in either mode.
constexpr uint8_t FRAME_QUERY_MAKER = 0x04;
constexpr uint8_t FRAME_SIGNATURE = 0x06;
// Returns the EC to normal mode. If it is written while a stall holds IBF, it is lost and the EC
// stays in flash mode.
constexpr uint8_t EXIT_FLASH = 0xFE;
// The only instruction an erase frame carries out. Frames with other instructions, such as 0x20 or
// 0xC7, are logged once as Ignored.
constexpr uint8_t BLOCK_ERASE = 0xD8;
constexpr uint8_t PAGE_PROGRAM = 0x02;
// A program frame accepts this just as it accepts PAGE_PROGRAM. A read instruction in its place
// makes the frame Ignored.
constexpr uint8_t WORD_PROGRAM = 0xAD;

// Primary maps to machine_.ec1() and Secondary to machine_.ec2(), so a case can run against either
// EC's ports.
enum class Which : uint8_t { Primary, Secondary };

// A byte pattern that differs between neighbouring addresses and between blocks.
uint8_t pattern(uint32_t address) {
  // Worked values: address 0 gives 0x5A, and address 1 gives 0x07 ^ 0x5A = 0x5D. For 0x10003, the
  // product's low byte 0x15, the >>8 term 0x00 and the >>16 term 0x01 give 0x15 ^ 0x01 ^ 0x5A =
  // 0x4E.
  return static_cast<uint8_t>((address * 7u) ^ (address >> 8) ^ (address >> 16) ^ 0x5Au);
}

template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  // The name becomes the test's suffix, so within one instantiation the names must be unique and
  // use only letters, digits and underscores, as GoogleTest requires.
  return info.param.name;
}

// A case shows as its name where GoogleTest prints the parameter (and in ctest's test names),
// not as a dump of its bytes.
template <typename Case>
requires requires(const Case& c) {
  { c.name } -> std::convertible_to<const char*>;
}
// The constraint admits only types with a name member convertible to const char*. Because the
// function sits in the same namespace as the case structs, GoogleTest finds it by
// argument-dependent lookup.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// GoogleTest builds a new fixture for each test, so every test starts from a fresh sim::Machine.
// The tests here expect that machine to have all flash at 0xFF, status 0, a data latch of 0xFF and
// power On.
class EcTest : public ::testing::Test {
 protected:
  Ec& ec(Which which) { return which == Which::Primary ? machine_.ec1() : machine_.ec2(); }

  // Single port accesses, one microsecond of virtual time each.
  uint8_t status(const Ec& e) { return in8(e.config().command_port); }
  // Reads the data port even when OBF is clear, so a test can see the latch the EC leaves there.
  uint8_t read_data(const Ec& e) { return in8(e.config().data_port); }
  // Writes without waiting on IBF. Tests use it to overrun the EC on purpose, or to make the time
  // of a write known exactly.
  void write_command(const Ec& e, uint8_t byte) {
    machine_.out(e.config().command_port, Width::W8, byte);
  }
  void write_data(const Ec& e, uint8_t byte) {
    machine_.out(e.config().data_port, Width::W8, byte);
  }

  // The host's side of the handshake: IBF clear before each write, OBF before each read.
  bool wait_input_free(const Ec& e) {
    // Each pass is one status read, so a failed wait costs POLL_LIMIT microseconds of virtual time
    // and returns false rather than hanging.
    for (int i = 0; i < POLL_LIMIT; ++i) {
      if ((status(e) & IBF) == 0) return true;
    }
    return false;
  }
  void send_command(const Ec& e, uint8_t byte) {
    // A failed wait only records a test failure. The byte is still written, and it then lands
    // while IBF is set.
    EXPECT_TRUE(wait_input_free(e)) << "IBF stayed set before command byte " << int{byte};
    write_command(e, byte);
  }
  void send_commands(const Ec& e, std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes)
      send_command(e, byte);
  }
  void send_data(const Ec& e, uint8_t byte) {
    EXPECT_TRUE(wait_input_free(e)) << "IBF stayed set before data byte " << int{byte};
    write_data(e, byte);
  }
  std::optional<uint8_t> receive(const Ec& e) {
    // Takes the byte on the first status read that shows OBF. After POLL_LIMIT reads without OBF
    // it gives nullopt, which EXPECT_EQ against a value reports as a mismatch.
    for (int i = 0; i < POLL_LIMIT; ++i) {
      if ((status(e) & OBF) != 0) return read_data(e);
    }
    return std::nullopt;
  }
  // Reads answer bytes up to and including the '$' that ends a string.
  std::string receive_string(const Ec& e) {
    std::string text;
    // The 256-byte cap ends an answer that never sends '$'. A missing byte ends the string early
    // through receive's nullopt.
    while (text.size() < 256) {
      const auto byte = receive(e);
      if (!byte) break;
      text.push_back(static_cast<char>(*byte));
      if (*byte == '$') break;
    }
    return text;
  }
  void enter_flash(Ec& e) {
    send_command(e, ENTER_FLASH);
    // Waiting for IBF to clear means the EC has taken 0xDC before its mode is checked. This
    // matters when a slow fault is still holding the byte.
    EXPECT_TRUE(wait_input_free(e));
    EXPECT_EQ(e.mode(), Ec::Mode::Flash);
  }

  // Status reads of `e` recorded on the bus that showed OBF.
  size_t recorded_status_reads_with_obf(const Ec& e) {
    // The record holds only accesses made while recording is on, so callers switch it on just
    // before the reads they want counted.
    const auto& record = machine_.bus().record();
    return static_cast<size_t>(std::count_if(record.begin(), record.end(), [&](const auto& a) {
      // Only reads of this EC's command port that showed OBF are counted. Since receive stops at
      // the first such read, each answer byte adds exactly one.
      return a.direction == sim::Direction::In && a.port == e.config().command_port &&
             (a.value & OBF) != 0;
    }));
  }

  // Counts the log entries of the given kind and leaves entries of every other kind out.
  static size_t log_count(const Ec& e, EcLogEntry::Kind kind) {
    return static_cast<size_t>(
        std::count_if(e.log().begin(), e.log().end(),
                      [&](const EcLogEntry& entry) { return entry.kind == kind; }));
  }

  // Precondition: first + count must lie within e.flash(), because the range is not checked here.
  static bool all_bytes_equal(const Ec& e, uint32_t first, uint32_t count, uint8_t value) {
    const auto begin = e.flash().begin() + first;
    return std::all_of(begin, begin + count, [&](uint8_t byte) { return byte == value; });
  }

  sim::Machine machine_;

 private:
  // machine_.in returns a value wider than a byte; for an 8-bit read the cast keeps the byte.
  uint8_t in8(uint16_t port) { return static_cast<uint8_t>(machine_.in(port, Width::W8)); }
};

// ---------------------------------------------------------------------------------------------
// Normal mode

struct RamCase {
  const char* name;
  Which which;
  uint8_t address;
  uint8_t value;
};

class EcRamReadTest : public EcTest, public ::testing::WithParamInterface<RamCase> {};

TEST_P(EcRamReadTest, AnswersTheRamByteAtTheAddressWithExactlyOneObf) {
  const RamCase& c = GetParam();
  Ec& e = ec(c.which);
  e.set_ram(c.address, c.value);
  // The neighbour holds the complement, so an answer taken from address + 1 would differ from the
  // expected value. For 0xFE the neighbour is 0xFF, and the cast keeps any address within 8 bits.
  e.set_ram(static_cast<uint8_t>(c.address + 1), static_cast<uint8_t>(~c.value));
  // Recording starts after the RAM is set, so only the status reads of this one command are
  // counted.
  machine_.bus().set_recording(true);
  send_command(e, READ_RAM);
  send_data(e, c.address);
  EXPECT_EQ(receive(e), c.value);
  // With neither bit set after the read, the EC has taken both host bytes and has no second answer
  // byte to offer.
  EXPECT_EQ(status(e) & (OBF | IBF), 0);
  // Exactly one status read showing OBF means OBF rose once for the single answer byte.
  EXPECT_EQ(recorded_status_reads_with_obf(e), 1u);
  // A well-formed command leaves no log entry.
  EXPECT_TRUE(e.log().empty());
}

INSTANTIATE_TEST_SUITE_P(Ec, EcRamReadTest,
                         ::testing::Values(RamCase{"PrimaryFirstByte", Which::Primary, 0x00, 0x3C},
                                           RamCase{"PrimaryMiddle", Which::Primary, 0x7F, 0x81},
                                           RamCase{"PrimaryNextToLast", Which::Primary, 0xFE, 0x00},
                                           RamCase{"SecondaryMiddle", Which::Secondary, 0x42, 0xA5},
                                           RamCase{"SecondaryNextToLast", Which::Secondary, 0xFE,
                                                   0xFF}),
                         case_name<RamCase>);

TEST_F(EcTest, AcPresentIsBitZeroOfRam10AndLeavesTheOtherBits) {
  Ec& e = ec(Which::Primary);
  struct Step {
    uint8_t before;
    bool present;
    uint8_t expected;
  };
  // Each step gives the RAM value before, the AC flag, and the expected read. Only bit 0 follows
  // the flag: 0xA4 with AC present reads 0xA5, 0xFF without AC reads 0xFE, and the other seven
  // bits stay as set_ram left them.
  for (const Step& step : {Step{0xA4, true, 0xA5}, Step{0xA5, false, 0xA4}, Step{0xFF, false, 0xFE},
                           Step{0x00, true, 0x01}}) {
    e.set_ram(0x10, step.before);
    e.set_ac_present(step.present);
    send_command(e, READ_RAM);
    send_data(e, 0x10);
    EXPECT_EQ(receive(e), step.expected) << "RAM 0x10 was " << int{step.before};
  }
}

struct StringCase {
  const char* name;
  Which which;
  uint8_t command;
  std::string text;
};

class EcStringTest : public EcTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P(EcStringTest, AnswersEveryCharacterThenDollarWithOneObfPerByte) {
  const StringCase& c = GetParam();
  Ec& e = ec(c.which);
  // The other string differs, so an answer from the wrong one shows.
  e.set_project(c.command == GET_PROJECT ? c.text : "OTHER-PROJECT");
  e.set_version(c.command == GET_VERSION ? c.text : "OTHER-VERSION");
  send_command(e, c.command);

  // Recording starts after the command byte, so the count below covers only the answer's status
  // reads.
  machine_.bus().set_recording(true);
  std::string answer;
  int quiet_reads = 0;
  // Reading stops after 20 status reads in a row without OBF. Any byte sent after '$' is therefore
  // still collected and makes the comparison fail.
  for (int i = 0; i < POLL_LIMIT && quiet_reads < 20; ++i) {
    if ((status(e) & OBF) != 0) {
      answer.push_back(static_cast<char>(read_data(e)));
      quiet_reads = 0;
    } else {
      ++quiet_reads;
    }
  }
  // An empty string is answered as "$" alone, which is one byte.
  EXPECT_EQ(answer, c.text + "$");
  // One OBF read per byte including '$': "ZY140" gives six reads and an empty string gives one.
  EXPECT_EQ(recorded_status_reads_with_obf(e), c.text.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ec, EcStringTest,
    ::testing::Values(
        StringCase{"ProjectOfFive", Which::Primary, GET_PROJECT, "ZY140"},
        StringCase{"ProjectEmpty", Which::Primary, GET_PROJECT, ""},
        StringCase{"ProjectLong", Which::Primary, GET_PROJECT, "ZY1400-MAINBOARD-REV-C-2"},
        StringCase{"VersionOfFive", Which::Primary, GET_VERSION, "02.05"},
        StringCase{"VersionEmpty", Which::Primary, GET_VERSION, ""},
        StringCase{"VersionLong", Which::Primary, GET_VERSION, "1.23.456 build 7890 XY"},
        StringCase{"SecondaryProject", Which::Secondary, GET_PROJECT, "KB-EC"},
        StringCase{"SecondaryLongVersion", Which::Secondary, GET_VERSION,
                   "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"}),
    case_name<StringCase>);

struct MakerCase {
  const char* name;
  Which which;
  bool in_flash_mode;
  uint8_t code;
};

class EcMakerCodeTest : public EcTest, public ::testing::WithParamInterface<MakerCase> {};

TEST_P(EcMakerCodeTest, AnswersTheMakerCodeAsOneByte) {
  const MakerCase& c = GetParam();
  Ec& e = ec(c.which);
  e.set_maker_code(c.code);
  // In flash mode the same byte 0x04 arrives as a frame. The answer is still one byte, and the
  // mode stays Flash.
  if (c.in_flash_mode) enter_flash(e);
  send_command(e, c.in_flash_mode ? FRAME_QUERY_MAKER : QUERY_MAKER);
  EXPECT_EQ(receive(e), c.code);
  // A second answer byte would raise OBF again straight after the first read.
  EXPECT_EQ(status(e) & OBF, 0) << "more than one answer byte";
  EXPECT_EQ(e.mode(), c.in_flash_mode ? Ec::Mode::Flash : Ec::Mode::Normal);
}

INSTANTIATE_TEST_SUITE_P(
    Ec, EcMakerCodeTest,
    ::testing::Values(MakerCase{"PrimaryNormal", Which::Primary, false, 0xC2},
                      MakerCase{"PrimaryFlash", Which::Primary, true, 0xEF},
                      MakerCase{"SecondaryNormal", Which::Secondary, false, 0xBF},
                      MakerCase{"SecondaryFlash", Which::Secondary, true, 0x1F}),
    case_name<MakerCase>);

TEST_F(EcTest, DataPortShowsItsLatchWhenNothingIsPending) {
  for (Which which : {Which::Primary, Which::Secondary}) {
    Ec& e = ec(which);
    // Before any command the status is 0 and the latch reads 0xFF.
    EXPECT_EQ(status(e), 0) << e.config().name;
    EXPECT_EQ(read_data(e), 0xFF) << e.config().name << ": latch at power-on";
    e.set_maker_code(0x37);
    send_command(e, QUERY_MAKER);
    EXPECT_EQ(receive(e), 0x37);
    // Reading the data port with OBF clear neither raises OBF nor changes the latch, checked three
    // times over.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(status(e) & OBF, 0) << e.config().name;
      EXPECT_EQ(read_data(e), 0x37) << e.config().name << ": latch keeps the last answer";
    }
    // A byte the host writes to the data port does not show in the latch.
    send_data(e, 0x5A);
    // In normal mode this stray data byte is logged as Unexpected, and the latch stays 0x37.
    EXPECT_EQ(read_data(e), 0x37) << e.config().name;
  }
}

// Each EC answers only on its own ports. The secondary answers 0x22 while the primary shows no
// OBF, and then the primary answers 0x11 while the secondary shows none.
TEST_F(EcTest, TheTwoEcsAnswerOnlyOnTheirOwnPorts) {
  machine_.ec1().set_maker_code(0x11);
  machine_.ec2().set_maker_code(0x22);
  send_command(ec(Which::Secondary), QUERY_MAKER);
  EXPECT_EQ(status(ec(Which::Primary)) & OBF, 0);
  EXPECT_EQ(receive(ec(Which::Secondary)), 0x22);
  send_command(ec(Which::Primary), QUERY_MAKER);
  EXPECT_EQ(status(ec(Which::Secondary)) & OBF, 0);
  EXPECT_EQ(receive(ec(Which::Primary)), 0x11);
}

TEST_F(EcTest, UnknownNormalModeBytesAreLoggedAndIgnored) {
  Ec& e = ec(Which::Primary);
  struct Stray {
    uint8_t byte;
    bool command;
  };
  // The list covers neighbours of real commands (0x81, 0x94, 0x96), both ends of the byte range,
  // and a data byte with no command before it. Each must add exactly one Unexpected entry.
  const Stray strays[] = {{0x00, true}, {0x01, true}, {0x81, true}, {0x94, true},
                          {0x96, true}, {0xFE, true}, {0xFF, true}, {0x5A, false}};
  for (const Stray& stray : strays) {
    const size_t before = e.log().size();
    if (stray.command) {
      send_command(e, stray.byte);
    } else {
      send_data(e, stray.byte);
    }
    ASSERT_EQ(e.log().size(), before + 1) << "byte " << int{stray.byte};
    EXPECT_EQ(e.log().back().kind, EcLogEntry::Kind::Unexpected);
    EXPECT_EQ(e.log().back().byte, stray.byte);
    EXPECT_EQ(e.log().back().on_command_port, stray.command);
    // send_command returns straight after its write and these checks touch no port, so the entry's
    // time must equal the clock now.
    EXPECT_EQ(e.log().back().time_us, machine_.clock().now_us());
    EXPECT_EQ(status(e) & (OBF | IBF), 0) << "byte " << int{stray.byte};
    EXPECT_EQ(e.mode(), Ec::Mode::Normal);
  }
  // None of the stray bytes, including 0x94 and 0x96 next to the power commands, started a power
  // change.
  EXPECT_EQ(machine_.power().state(), PowerState::On);
}

// ---------------------------------------------------------------------------------------------
// Power commands

struct PowerCase {
  const char* name;
  Which which;
  bool cold_boot;
  PowerState pending;
  PowerState final_state;
};

class EcPowerTest : public EcTest, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(EcPowerTest, ReachesThePowerStateAfterTheDelay) {
  const PowerCase& c = GetParam();
  Ec& e = ec(c.which);
  // The delay counts from the clock right after the command's last byte. The state is checked one
  // microsecond before it ends and again exactly at its end.
  constexpr uint64_t DELAY_US = 250'000;
  machine_.power().set_delay_us(DELAY_US);
  if (c.cold_boot) {
    send_command(e, COLD_BOOT);
    send_data(e, 0x00);
    // After 0x97 and 0x00 alone nothing has changed; the cold boot waits for its 0x03.
    EXPECT_EQ(machine_.power().state(), PowerState::On) << "cold boot before its second byte";
    send_data(e, 0x03);
  } else {
    send_command(e, SHUTDOWN);
  }
  EXPECT_EQ(machine_.power().state(), c.pending);
  machine_.clock().advance_us(DELAY_US - 1);
  EXPECT_EQ(machine_.power().state(), c.pending);
  machine_.clock().advance_us(1);
  EXPECT_EQ(machine_.power().state(), c.final_state);
  EXPECT_TRUE(e.log().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ec, EcPowerTest,
    ::testing::Values(PowerCase{"PrimaryShutdown", Which::Primary, false,
                                PowerState::ShutdownPending, PowerState::Off},
                      PowerCase{"PrimaryColdBoot", Which::Primary, true,
                                PowerState::ColdBootPending, PowerState::Rebooted},
                      PowerCase{"SecondaryShutdown", Which::Secondary, false,
                                PowerState::ShutdownPending, PowerState::Off},
                      PowerCase{"SecondaryColdBoot", Which::Secondary, true,
                                PowerState::ColdBootPending, PowerState::Rebooted}),
    case_name<PowerCase>);

// Without set_delay_us the delay is 3'000'000 µs. The state is still ShutdownPending at 2'999'999
// µs after the command and Off at 3'000'000 µs.
TEST_F(EcTest, PowerDelayDefaultsToThreeSeconds) {
  Ec& e = ec(Which::Primary);
  send_command(e, SHUTDOWN);
  machine_.clock().advance_us(2'999'999);
  EXPECT_EQ(machine_.power().state(), PowerState::ShutdownPending);
  machine_.clock().advance_us(1);
  EXPECT_EQ(machine_.power().state(), PowerState::Off);
}

TEST_F(EcTest, ColdBootNeedsZeroThenThree) {
  Ec& e = ec(Which::Primary);
  // Each pair differs from 0x00, 0x03 in one or both bytes. None of them starts a cold boot even
  // 10 s later, past the three-second default, and each one adds at least one log entry.
  const std::pair<uint8_t, uint8_t> wrong[] = {{0x00, 0x04}, {0x03, 0x00}, {0x01, 0x03}};
  for (const auto& [first, second] : wrong) {
    const size_t logged = e.log().size();
    send_command(e, COLD_BOOT);
    send_data(e, first);
    send_data(e, second);
    machine_.clock().advance_us(10'000'000);
    EXPECT_EQ(machine_.power().state(), PowerState::On)
        << "parameters " << int{first} << ", " << int{second};
    EXPECT_GT(e.log().size(), logged);
  }
}

// ---------------------------------------------------------------------------------------------
// Flash mode: entering, leaving, stray bytes

TEST_F(EcTest, FlashModeIsEnteredAndLeftAndNormalCommandsWorkAgain) {
  // For each EC, 0x92 in flash mode is not a frame and gets no answer. After EXIT_FLASH the same
  // byte is a normal command again and returns the project string.
  for (Which which : {Which::Primary, Which::Secondary}) {
    Ec& e = ec(which);
    e.set_project("ABC");
    enter_flash(e);
    send_command(e, GET_PROJECT);  // not a flash-mode byte
    EXPECT_EQ(status(e) & OBF, 0) << e.config().name;
    send_command(e, EXIT_FLASH);
    EXPECT_EQ(e.mode(), Ec::Mode::Normal) << e.config().name;
    send_command(e, GET_PROJECT);
    EXPECT_EQ(receive_string(e), "ABC$") << e.config().name;
  }
}

TEST_F(EcTest, UnknownFlashModeBytesAreLoggedAndIgnored) {
  Ec& e = ec(Which::Primary);
  enter_flash(e);
  struct Stray {
    uint8_t byte;
    bool command;
  };
  // In flash mode the strays include 0xDC, normal-mode commands, frame values 0x05 and 0x07 that
  // lie between real ones, and a data byte sent with no frame.
  const Stray strays[] = {{0x00, true}, {0x05, true}, {0x07, true}, {0x80, true}, {0x92, true},
                          {0x95, true}, {0xDC, true}, {0xFF, true}, {0x12, false}};
  for (const Stray& stray : strays) {
    const size_t before = e.log().size();
    if (stray.command) {
      send_command(e, stray.byte);
    } else {
      send_data(e, stray.byte);
    }
    ASSERT_EQ(e.log().size(), before + 1) << "byte " << int{stray.byte};
    EXPECT_EQ(e.log().back().kind, EcLogEntry::Kind::Unexpected);
    EXPECT_EQ(e.log().back().byte, stray.byte);
    EXPECT_EQ(e.log().back().on_command_port, stray.command);
    EXPECT_EQ(status(e) & (OBF | IBF), 0);
    EXPECT_EQ(e.mode(), Ec::Mode::Flash);
  }
  EXPECT_EQ(machine_.power().state(), PowerState::On);
  // No stray byte erased or programmed anything, so the flash is still 0xFF from power-on.
  EXPECT_TRUE(all_bytes_equal(e, 0, e.config().flash_size, 0xFF));
}

// ---------------------------------------------------------------------------------------------
// Erase

struct EraseCase {
  const char* name;
  Which which;
  // Chooses set_erase_exact_block. The two flags after the block say which 64 KiB blocks must read
  // all 0xFF afterwards.
  bool exact;
  uint8_t block;
  bool block0_erased;
  bool block1_erased;  // only on the 128 KiB EC
};

class EcEraseTest : public EcTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(EcEraseTest, ErasesTheBlocksTheSettingCovers) {
  const EraseCase& c = GetParam();
  Ec& e = ec(c.which);
  e.set_erase_exact_block(c.exact);
  // Filling with 0x00 first makes every erased byte read 0xFF and every untouched one read 0x00.
  std::fill(e.flash().begin(), e.flash().end(), 0x00);
  enter_flash(e);
  send_commands(e, {FRAME_ERASE, BLOCK_ERASE, c.block, 0x00, 0x00});
  // One frame counts as one erase even when it clears both blocks.
  EXPECT_EQ(e.erase_count(), 1u);
  EXPECT_TRUE(all_bytes_equal(e, 0, BLOCK_SIZE, c.block0_erased ? 0xFF : 0x00));
  // Only a part larger than one block has a block 1 to check, so the secondary's cases skip this.
  if (e.config().flash_size > BLOCK_SIZE) {
    EXPECT_TRUE(all_bytes_equal(e, BLOCK_SIZE, BLOCK_SIZE, c.block1_erased ? 0xFF : 0x00));
  }
  EXPECT_TRUE(e.log().empty());
}

// Without exact erase, block 0 on the primary clears both blocks and block 1 clears only itself.
// With exact erase only the named block is cleared. The secondary's cases clear block 0 either
// way.
INSTANTIATE_TEST_SUITE_P(
    Ec, EcEraseTest,
    ::testing::Values(EraseCase{"WholePartFromBlock0", Which::Primary, false, 0, true, true},
                      EraseCase{"Block1Alone", Which::Primary, false, 1, false, true},
                      EraseCase{"ExactBlock0", Which::Primary, true, 0, true, false},
                      EraseCase{"ExactBlock1", Which::Primary, true, 1, false, true},
                      EraseCase{"SecondaryBlock0", Which::Secondary, false, 0, true, false},
                      EraseCase{"SecondaryExactBlock0", Which::Secondary, true, 0, true, false}),
    case_name<EraseCase>);

struct IgnoredFrameCase {
  const char* name;
  Which which;
  // The command-port bytes of one frame, in order.
  std::vector<uint8_t> frame;
};

class EcIgnoredFrameTest : public EcTest, public ::testing::WithParamInterface<IgnoredFrameCase> {};

TEST_P(EcIgnoredFrameTest, LeavesTheFlashAlone) {
  const IgnoredFrameCase& c = GetParam();
  Ec& e = ec(c.which);
  // Filling with 0x5A makes any erase (0xFF) or any program show up.
  std::fill(e.flash().begin(), e.flash().end(), 0x5A);
  enter_flash(e);
  for (uint8_t byte : c.frame)
    send_command(e, byte);
  // The whole frame is logged once as Ignored, not byte by byte.
  EXPECT_EQ(log_count(e, EcLogEntry::Kind::Ignored), 1u);
  // Data after an ignored program frame is not stored anywhere.
  for (int i = 0; i < 2; ++i)
    send_data(e, 0x00);
  EXPECT_TRUE(all_bytes_equal(e, 0, e.config().flash_size, 0x5A));
  EXPECT_EQ(e.erase_count(), 0u);
  EXPECT_EQ(e.mode(), Ec::Mode::Flash);
}

// Erase takes only 0xD8 and program only 0x02 or 0xAD. Block 1 is past the end of the secondary's
// part, and block 2 is past the end of the primary's part.
INSTANTIATE_TEST_SUITE_P(
    Ec, EcIgnoredFrameTest,
    ::testing::Values(
        IgnoredFrameCase{"EraseWithSectorInstruction", Which::Primary, {0x01, 0x20, 0, 0, 0}},
        IgnoredFrameCase{"EraseWithChipInstruction", Which::Secondary, {0x01, 0xC7, 0, 0, 0}},
        IgnoredFrameCase{"EraseBlockPastTheEnd", Which::Secondary, {0x01, 0xD8, 1, 0, 0}},
        IgnoredFrameCase{"EraseBlock2Of128K", Which::Primary, {0x01, 0xD8, 2, 0, 0}},
        IgnoredFrameCase{"ProgramWithReadInstruction", Which::Primary, {0x02, 0x03, 0, 0, 0}},
        IgnoredFrameCase{"ProgramBlockPastTheEnd", Which::Secondary, {0x02, 0x02, 1, 0, 0}}),
    case_name<IgnoredFrameCase>);

// ---------------------------------------------------------------------------------------------
// Program and NOR semantics

struct ProgramCase {
  const char* name;
  Which which;
  uint8_t instruction;
  uint8_t block;
  uint8_t middle;
  // Expected first address: block << 16 | middle << 8, since the frame's low byte is sent as 0.
  // For example, block 1 and middle 0x23 give 0x12300.
  uint32_t start;
};

class EcProgramTest : public EcTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(EcProgramTest, StoresDataBytesInOrderFromTheFrameAddress) {
  const ProgramCase& c = GetParam();
  Ec& e = ec(c.which);
  const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  enter_flash(e);
  send_commands(e, {FRAME_PROGRAM, c.instruction, c.block, c.middle, 0x00});
  for (uint8_t byte : bytes)
    send_data(e, byte);
  for (uint32_t i = 0; i < std::size(bytes); ++i) {
    EXPECT_EQ(e.flash()[c.start + i], bytes[i]) << "offset " << i;
  }
  // None of the five bytes is 0xFF, so exactly five non-0xFF bytes in the fresh flash proves
  // nothing was written anywhere else.
  const auto programmed =
      std::count_if(e.flash().begin(), e.flash().end(), [](uint8_t byte) { return byte != 0xFF; });
  EXPECT_EQ(programmed, static_cast<std::ptrdiff_t>(std::size(bytes))) << "bytes stored elsewhere";
  // flash_data_bytes counts every data byte the EC took in flash mode.
  EXPECT_EQ(e.flash_data_bytes(), std::size(bytes));
  EXPECT_TRUE(e.log().empty());
}

// The last-page cases leave room for five bytes before each part's end: 0x1FF00 on the primary and
// 0xFF00 on the secondary.
INSTANTIATE_TEST_SUITE_P(
    Ec, EcProgramTest,
    ::testing::Values(
        ProgramCase{"PrimaryStart", Which::Primary, PAGE_PROGRAM, 0, 0x00, 0x00000},
        ProgramCase{"PrimaryBlock1WordProgram", Which::Primary, WORD_PROGRAM, 1, 0x23, 0x12300},
        ProgramCase{"PrimaryBlock0Middle", Which::Primary, PAGE_PROGRAM, 0, 0x80, 0x08000},
        ProgramCase{"PrimaryLastPage", Which::Primary, PAGE_PROGRAM, 1, 0xFF, 0x1FF00},
        ProgramCase{"SecondaryPage", Which::Secondary, WORD_PROGRAM, 0, 0x41, 0x04100},
        ProgramCase{"SecondaryLastPage", Which::Secondary, PAGE_PROGRAM, 0, 0xFF, 0x0FF00}),
    case_name<ProgramCase>);

// On the secondary starting at 0xFF00, the first 256 bytes fill 0xFF00 to 0xFFFF. The 257th falls
// past the end, is logged once as Unexpected and is not stored.
TEST_F(EcTest, ProgrammingPastTheEndOfThePartIsLogged) {
  Ec& e = ec(Which::Secondary);
  enter_flash(e);
  send_commands(e, {FRAME_PROGRAM, PAGE_PROGRAM, 0, 0xFF, 0x00});
  for (uint32_t i = 0; i < 257; ++i)
    send_data(e, 0x00);
  EXPECT_TRUE(all_bytes_equal(e, 0xFF00, 0x100, 0x00));
  EXPECT_TRUE(all_bytes_equal(e, 0, 0xFF00, 0xFF)) << "program must not wrap to the start";
  ASSERT_EQ(e.log().size(), 1u);
  EXPECT_EQ(e.log().back().kind, EcLogEntry::Kind::Unexpected);
}

struct NorCase {
  const char* name;
  uint8_t first;
  uint8_t second;
  // Programming only clears bits, so the expected value is first & second.
  uint8_t expected;
};

class EcNorTest : public EcTest, public ::testing::WithParamInterface<NorCase> {};

TEST_P(EcNorTest, ProgrammingTwiceOnlyClearsBitsAndEraseRestoresFF) {
  const NorCase& c = GetParam();
  Ec& e = ec(Which::Primary);
  enter_flash(e);
  for (uint8_t value : {c.first, c.second}) {
    // Both programs target 0x12000, which is block 1 with middle byte 0x20. The block-1 erase
    // afterwards brings that byte back to 0xFF.
    send_commands(e, {FRAME_PROGRAM, PAGE_PROGRAM, 1, 0x20, 0x00});
    send_data(e, value);
  }
  EXPECT_EQ(e.flash()[0x12000], c.expected);
  send_commands(e, {FRAME_ERASE, BLOCK_ERASE, 1, 0x00, 0x00});
  EXPECT_EQ(e.flash()[0x12000], 0xFF);
}

// Overlapping gives 0xF0 & 0x3C = 0x30, and Disjoint gives 0xA5 & 0x5A = 0x00.
INSTANTIATE_TEST_SUITE_P(Ec, EcNorTest,
                         ::testing::Values(NorCase{"Overlapping", 0xF0, 0x3C, 0x30},
                                           NorCase{"SetBitsStayClear", 0x00, 0xFF, 0x00},
                                           NorCase{"ClearAfterAll", 0xFF, 0x00, 0x00},
                                           NorCase{"Disjoint", 0xA5, 0x5A, 0x00},
                                           NorCase{"Same", 0x6E, 0x6E, 0x6E}),
                         case_name<NorCase>);

TEST_F(EcTest, SignatureFrameStoresTheNext1024BytesFromAddressZero) {
  Ec& e = ec(Which::Primary);
  // Something already programmed right after the signature shows a stray 1025th byte.
  e.flash()[1024] = 0x77;
  enter_flash(e);
  // A signature frame is a single command byte; data bytes follow it directly with no address
  // bytes.
  send_command(e, FRAME_SIGNATURE);
  for (uint32_t i = 0; i < 1024; ++i)
    send_data(e, pattern(i));
  EXPECT_TRUE(e.log().empty());
  // The 1025th byte is logged as Unexpected on the data port. It is not stored, so address 1024
  // keeps 0x77.
  send_data(e, 0x00);
  for (uint32_t i = 0; i < 1024; ++i) {
    ASSERT_EQ(e.flash()[i], pattern(i)) << "address " << i;
  }
  EXPECT_EQ(e.flash()[1024], 0x77);
  ASSERT_EQ(e.log().size(), 1u);
  EXPECT_EQ(e.log().back().kind, EcLogEntry::Kind::Unexpected);
  EXPECT_EQ(e.log().back().byte, 0x00);
  EXPECT_FALSE(e.log().back().on_command_port);
}

// ---------------------------------------------------------------------------------------------
// Read

struct ReadCase {
  const char* name;
  Which which;
  uint8_t block;
};

class EcReadTest : public EcTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(EcReadTest, StreamsTheBlockInAddressOrderOneBytePerObf) {
  const ReadCase& c = GetParam();
  Ec& e = ec(c.which);
  // Every address holds pattern(address), so a stream from the wrong block or the wrong offset
  // would differ.
  for (uint32_t address = 0; address < e.config().flash_size; ++address) {
    e.flash()[address] = pattern(address);
  }
  enter_flash(e);
  send_commands(e, {FRAME_READ, c.block});
  machine_.bus().set_recording(true);
  constexpr uint32_t COUNT = 1000;
  // Block 1 streams from 0x10000 onward.
  const uint32_t start = uint32_t{c.block} * BLOCK_SIZE;
  for (uint32_t i = 0; i < COUNT; ++i) {
    ASSERT_EQ(receive(e), pattern(start + i)) << "offset " << i;
  }
  // Exactly one OBF is seen per byte streamed.
  EXPECT_EQ(recorded_status_reads_with_obf(e), COUNT);
  // A new frame ends the stream.
  send_command(e, FRAME_QUERY_MAKER);
  // Neither EC has a maker code set in this test, and both are expected to answer 0xC2. After that
  // single byte OBF stays clear, so no stream bytes follow the query.
  EXPECT_EQ(receive(e), 0xC2);
  EXPECT_EQ(status(e) & OBF, 0);
}

INSTANTIATE_TEST_SUITE_P(Ec, EcReadTest,
                         ::testing::Values(ReadCase{"PrimaryBlock0", Which::Primary, 0},
                                           ReadCase{"PrimaryBlock1", Which::Primary, 1},
                                           ReadCase{"SecondaryBlock0", Which::Secondary, 0}),
                         case_name<ReadCase>);

// ---------------------------------------------------------------------------------------------
// A whole flash conversation, as a program makes it through the platform port functions

TEST_F(EcTest, WholeFlashConversationLeavesTheImageInTheSecondEc) {
  // Like a flashing program, the routine below writes a 64 KiB image to the secondary EC through
  // the platform port functions. It enters flash mode, erases block 0, programs the block, reads
  // it back and leaves flash mode.
  Ec& e = ec(Which::Secondary);
  const uint16_t data = e.config().data_port;
  const uint16_t command = e.config().command_port;
  std::vector<uint8_t> image(BLOCK_SIZE);
  for (uint32_t i = 0; i < BLOCK_SIZE; ++i)
    image[i] = pattern(i);
  std::fill(e.flash().begin(), e.flash().end(), 0x00);  // old firmware, all zero
  // Each byte then holds IBF for 3 µs. A write that skipped the wait would be an overrun and would
  // add a log entry, which the empty-log check at the end rules out.
  e.faults().slow_us = 3;                               // the handshake must be honoured

  std::vector<uint8_t> read_back;
  bool handshake_ok = true;
  const auto result = sim::run_routine(machine_, [&] {
    // Polls the command-port status until the masked bits equal want. On timeout it clears
    // handshake_ok, which stops the read loop and fails the test.
    auto wait = [&](uint8_t mask, uint8_t want) {
      for (int i = 0; i < POLL_LIMIT; ++i) {
        if ((port_in8(command) & mask) == want) return true;
      }
      handshake_ok = false;
      return false;
    };
    auto out_command = [&](uint8_t byte) {
      if (wait(IBF, 0)) port_out8(command, byte);
    };
    auto out_data = [&](uint8_t byte) {
      if (wait(IBF, 0)) port_out8(data, byte);
    };
    out_command(ENTER_FLASH);
    for (uint8_t byte : {FRAME_ERASE, BLOCK_ERASE, uint8_t{0}, uint8_t{0}, uint8_t{0}}) {
      out_command(byte);
    }
    // A program frame at address 0; the 65536 image bytes follow as data.
    for (uint8_t byte : {FRAME_PROGRAM, PAGE_PROGRAM, uint8_t{0}, uint8_t{0}, uint8_t{0}}) {
      out_command(byte);
    }
    for (uint8_t byte : image)
      out_data(byte);
    out_command(FRAME_READ);
    out_command(0);
    read_back.reserve(BLOCK_SIZE);
    // The loop stops at the first failed wait instead of spending POLL_LIMIT reads on every
    // remaining byte.
    for (uint32_t i = 0; i < BLOCK_SIZE && handshake_ok; ++i) {
      if (wait(OBF, OBF)) read_back.push_back(port_in8(data));
    }
    out_command(EXIT_FLASH);
    // Waiting here lets the EC take EXIT_FLASH before the routine ends, so the mode check sees
    // Normal.
    wait(IBF, 0);
  });
  // exited(0) means the routine ended normally with code 0; reason explains any other ending.
  EXPECT_TRUE(result.exited(0)) << result.reason;
  EXPECT_TRUE(handshake_ok);
  EXPECT_EQ(e.mode(), Ec::Mode::Normal);
  // The old firmware was all zeros and programming only clears bits. The image can appear only if
  // the erase ran before the program.
  EXPECT_TRUE(e.flash() == image) << "flash differs from the image";
  EXPECT_TRUE(read_back == image) << "read back differs from the image";
  EXPECT_EQ(e.flash_data_bytes(), BLOCK_SIZE);
  EXPECT_EQ(e.erase_count(), 1u);
  EXPECT_TRUE(e.log().empty());
  // The primary EC's flash must still be 0xFF from power-on.
  EXPECT_TRUE(all_bytes_equal(machine_.ec1(), 0, machine_.ec1().config().flash_size, 0xFF))
      << "the first EC was touched";
}

// ---------------------------------------------------------------------------------------------
// Faults

TEST_F(EcTest, TimedStallHoldsIbfUntilItEndsThenStoresTheByte) {
  Ec& e = ec(Which::Secondary);
  constexpr uint64_t STALL_US = 1000;
  // The third flash-mode data byte stalls, holding IBF for STALL_US microseconds.
  e.faults().stall_from_byte = 3;
  e.faults().stall_us = STALL_US;
  enter_flash(e);
  send_commands(e, {FRAME_PROGRAM, PAGE_PROGRAM, 0, 0x10, 0x00});
  send_data(e, 0x11);
  send_data(e, 0x22);
  EXPECT_EQ(status(e) & IBF, 0) << "stalled before the third byte";
  // Written without waiting, so `written` is the clock right after the stalled byte.
  write_data(e, 0x33);
  const uint64_t written = machine_.clock().now_us();
  EXPECT_NE(status(e) & IBF, 0);
  // The next status read happens one microsecond before the stall ends.
  machine_.clock().advance_us(written + STALL_US - 2 - machine_.clock().now_us());
  EXPECT_NE(status(e) & IBF, 0) << "IBF cleared before the stall ended";
  EXPECT_EQ(e.flash()[0x1002], 0xFF) << "byte taken during the stall";
  EXPECT_EQ(status(e) & IBF, 0) << "IBF still set when the stall ended";
  EXPECT_EQ(machine_.clock().now_us(), written + STALL_US);
  EXPECT_EQ(e.flash()[0x1002], 0x33);
  // The fourth byte is taken at once, so the stall happens once rather than on every later byte.
  send_data(e, 0x44);
  EXPECT_EQ(status(e) & IBF, 0) << "the stall came back";
  const uint8_t expected[] = {0x11, 0x22, 0x33, 0x44};
  // All four bytes land in order from 0x1000; the stall loses none of them.
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), e.flash().begin() + 0x1000));
  EXPECT_TRUE(e.log().empty());
}

TEST_F(EcTest, StallCountsOnlyFlashModeDataBytesOverTheWholeRun) {
  Ec& e = ec(Which::Primary);
  // The count spans flash sessions and skips normal-mode bytes. The RAM address bytes do not
  // count, three bytes go in the first session, and the first byte of the second session is the
  // fourth, which stalls with no end.
  e.faults().stall_from_byte = 4;
  e.faults().stall_us = std::numeric_limits<uint64_t>::max();
  send_command(e, READ_RAM);  // a normal-mode data byte does not count
  send_data(e, 0x10);
  EXPECT_TRUE(receive(e).has_value());
  enter_flash(e);
  send_commands(e, {FRAME_PROGRAM, PAGE_PROGRAM, 0, 0, 0});
  for (uint8_t byte = 1; byte <= 3; ++byte)
    send_data(e, byte);
  send_command(e, EXIT_FLASH);
  send_command(e, READ_RAM);
  send_data(e, 0x10);
  EXPECT_TRUE(receive(e).has_value());
  enter_flash(e);
  send_commands(e, {FRAME_PROGRAM, PAGE_PROGRAM, 0, 0x01, 0});
  // Frame bytes do not count toward the stall, so IBF is still clear here.
  EXPECT_EQ(status(e) & IBF, 0);
  send_data(e, 0x04);
  EXPECT_NE(status(e) & IBF, 0) << "the fourth flash data byte of the run did not stall";
  // The stalled byte is counted but not stored, so 0x100 stays 0xFF.
  EXPECT_EQ(e.flash_data_bytes(), 4u);
  EXPECT_EQ(e.flash()[0x100], 0xFF);
}

TEST_F(EcTest, StallForEverKeepsIbfSetEvenWhenTheHostWritesOn) {
  Ec& e = ec(Which::Secondary);
  e.faults().stall_from_byte = 1;
  e.faults().stall_us = std::numeric_limits<uint64_t>::max();
  enter_flash(e);
  send_commands(e, {FRAME_PROGRAM, PAGE_PROGRAM, 0, 0, 0});
  write_data(e, 0xA0);
  // A virtual hour (3'600'000'000 µs) passes and IBF is still set.
  machine_.clock().advance_us(3'600'000'000ull);
  EXPECT_NE(status(e) & IBF, 0);
  // The host gives up waiting and writes on: the EC stays stuck.
  write_data(e, 0xB0);
  write_command(e, EXIT_FLASH);
  machine_.clock().advance_us(3'600'000'000ull);
  EXPECT_NE(status(e) & IBF, 0);
  EXPECT_EQ(e.mode(), Ec::Mode::Flash);
  EXPECT_TRUE(all_bytes_equal(e, 0, e.config().flash_size, 0xFF));
  // Each byte written while stuck is logged as an Overrun: 0xB0 and EXIT_FLASH make two, and
  // EXIT_FLASH never takes effect.
  EXPECT_EQ(log_count(e, EcLogEntry::Kind::Overrun), 2u);
}

struct MuteCase {
  const char* name;
  Which which;
  bool in_flash_mode;
  std::vector<uint8_t> commands;
  std::vector<uint8_t> data;
  // A latch of 0xFF means the power-on latch, so no answer is needed to set it first.
  uint8_t latch;  // what the data port showed before the EC went mute
};

class EcMuteTest : public EcTest, public ::testing::WithParamInterface<MuteCase> {};

TEST_P(EcMuteTest, NeverSetsObfAndTheDataPortKeepsItsLatch) {
  const MuteCase& c = GetParam();
  Ec& e = ec(c.which);
  if (c.latch != 0xFF) {
    e.set_maker_code(c.latch);
    send_command(e, QUERY_MAKER);
    EXPECT_EQ(receive(e), c.latch);
  }
  // Mute is set after the latch answer, so that earlier answer is a real one.
  e.faults().mute = true;
  if (c.in_flash_mode) enter_flash(e);
  for (uint8_t byte : c.commands)
    send_command(e, byte);
  for (uint8_t byte : c.data)
    send_data(e, byte);
  // Over 50 reads OBF never rises and the old latch stays, even after a FRAME_READ that would
  // otherwise stream bytes.
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(status(e) & OBF, 0) << "status read " << i;
    ASSERT_EQ(read_data(e), c.latch) << "data read " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ec, EcMuteTest,
    ::testing::Values(
        MuteCase{"MakerCode", Which::Primary, false, {QUERY_MAKER}, {}, 0xFF},
        MuteCase{"Project", Which::Primary, false, {GET_PROJECT}, {}, 0xFF},
        MuteCase{"Version", Which::Secondary, false, {GET_VERSION}, {}, 0xFF},
        MuteCase{"Ram", Which::Primary, false, {READ_RAM}, {0x10}, 0xFF},
        MuteCase{"FlashMakerCode", Which::Secondary, true, {0x04}, {}, 0xFF},
        MuteCase{"FlashRead", Which::Primary, true, {FRAME_READ, 0}, {}, 0xFF},
        MuteCase{"KeepsEarlierLatch", Which::Primary, false, {GET_PROJECT}, {}, 0x3E},
        MuteCase{"FlashReadKeepsLatch", Which::Secondary, true, {FRAME_READ, 0}, {}, 0x81}),
    case_name<MuteCase>);

struct SlowCase {
  const char* name;
  Which which;
  uint64_t slow_us;
};

class EcSlowTest : public EcTest, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(EcSlowTest, HoldsIbfForTheSlowTimeAfterEveryByte) {
  const SlowCase& c = GetParam();
  Ec& e = ec(c.which);
  e.faults().slow_us = c.slow_us;
  e.set_ram(0x33, 0x99);
  const auto expect_busy_for_slow_time = [&](const char* what) {
    const uint64_t written = machine_.clock().now_us();
    // After a write at `written`, this puts the next status read at written + slow_us - 1, still
    // busy, and the one after it at written + slow_us, free. slow_us must be at least 2 for this
    // subtraction.
    machine_.clock().advance_us(c.slow_us - 2);
    EXPECT_NE(status(e) & IBF, 0) << what << ": IBF cleared early";
    EXPECT_EQ(status(e) & IBF, 0) << what << ": IBF still set";
    EXPECT_EQ(machine_.clock().now_us(), written + c.slow_us);
  };
  // Written without waiting, so the timing starts right at this write.
  write_command(e, READ_RAM);
  expect_busy_for_slow_time("command");
  write_data(e, 0x33);
  expect_busy_for_slow_time("address");
  EXPECT_EQ(receive(e), 0x99);
  enter_flash(e);
  write_command(e, FRAME_SIGNATURE);
  expect_busy_for_slow_time("flash frame");
  write_data(e, 0x5C);
  expect_busy_for_slow_time("flash data");
  // The signature byte reaches address 0 once its slow time is over.
  EXPECT_EQ(e.flash()[0], 0x5C);
  EXPECT_TRUE(e.log().empty());
}

INSTANTIATE_TEST_SUITE_P(Ec, EcSlowTest,
                         ::testing::Values(SlowCase{"Short", Which::Primary, 2},
                                           SlowCase{"Fifty", Which::Secondary, 50},
                                           SlowCase{"Long", Which::Primary, 20'000}),
                         case_name<SlowCase>);

TEST_F(EcTest, ByteWrittenWhileIbfIsSetReplacesThePendingOneAndIsLogged) {
  Ec& e = ec(Which::Primary);
  e.faults().slow_us = 100;
  e.set_maker_code(0x4D);
  write_command(e, READ_RAM);
  // This command is written 1 µs after READ_RAM, while the 100 µs slow time still holds READ_RAM
  // behind IBF.
  write_command(e, QUERY_MAKER);
  const uint64_t overrun_at = machine_.clock().now_us();
  ASSERT_EQ(e.log().size(), 1u);
  EXPECT_EQ(e.log().back().kind, EcLogEntry::Kind::Overrun);
  EXPECT_EQ(e.log().back().byte, QUERY_MAKER);
  EXPECT_TRUE(e.log().back().on_command_port);
  EXPECT_EQ(e.log().back().time_us, overrun_at);
  // The answer 0x4D shows that QUERY_MAKER took the place of READ_RAM.
  EXPECT_EQ(receive(e), 0x4D) << "the replacing command was not the one carried out";
  // The replaced 0x80 never ran: a data byte now has no command to belong to.
  send_data(e, 0x10);
  // The EC must take the data byte before the log is counted.
  EXPECT_TRUE(wait_input_free(e));
  EXPECT_EQ(log_count(e, EcLogEntry::Kind::Unexpected), 1u);
  EXPECT_EQ(status(e) & OBF, 0);
}

struct BadReadCase {
  const char* name;
  // passes is how many reads of the address return the bad value. reads is the number of read
  // passes made, and bad_reads is how many of them must show the bad value.
  uint32_t passes;
  int reads;
  int bad_reads;
};

class EcBadReadTest : public EcTest, public ::testing::WithParamInterface<BadReadCase> {};

TEST_P(EcBadReadTest, ReturnsTheBadValueForItsPassesThenHeals) {
  const BadReadCase& c = GetParam();
  Ec& e = ec(Which::Primary);
  constexpr uint32_t ADDRESS = 0x10003;
  for (uint32_t i = 0; i < 8; ++i)
    e.flash()[BLOCK_SIZE + i] = pattern(BLOCK_SIZE + i);
  // The bad value is the complement of the stored byte, so a bad read always differs from a good
  // one.
  e.faults().bad_reads.push_back({ADDRESS, static_cast<uint8_t>(~pattern(ADDRESS)), c.passes});
  enter_flash(e);
  for (int pass = 0; pass < c.reads; ++pass) {
    send_commands(e, {FRAME_READ, 1});
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t address = BLOCK_SIZE + i;
      // 0x10003 is offset 3 of block 1. It reads bad only in the passes before bad_reads.
      const bool bad = address == ADDRESS && pass < c.bad_reads;
      EXPECT_EQ(receive(e), bad ? static_cast<uint8_t>(~pattern(address)) : pattern(address))
          << "pass " << pass << ", address " << address;
    }
  }
  // Bad reads change only what the host reads, never the stored byte.
  EXPECT_EQ(e.flash()[ADDRESS], pattern(ADDRESS)) << "a bad read changed the flash";
}

// With UINT32_MAX passes the bad value outlasts all six reads made here.
INSTANTIATE_TEST_SUITE_P(Ec, EcBadReadTest,
                         ::testing::Values(BadReadCase{"OnePass", 1, 4, 1},
                                           BadReadCase{"ThreePasses", 3, 5, 3},
                                           BadReadCase{"EveryPass", UINT32_MAX, 6, 6}),
                         case_name<BadReadCase>);

TEST_F(EcTest, HealedBadReadStaysHealedWhenAnotherIsAdded) {
  Ec& e = ec(Which::Secondary);
  e.flash()[2] = 0x20;
  e.faults().bad_reads.push_back({2, 0x99, 1});
  enter_flash(e);
  // Discards addresses 0 and 1 of the block-0 stream and returns address 2.
  const auto read_address_2 = [&] {
    send_commands(e, {FRAME_READ, 0});
    for (int i = 0; i < 2; ++i)
      receive(e);
    return receive(e);
  };
  EXPECT_EQ(read_address_2(), 0x99);
  EXPECT_EQ(read_address_2(), 0x20);
  // Adding another entry does not bring back the entry that has already used up its pass.
  e.faults().bad_reads.push_back({0x100, 0x00, 1});
  EXPECT_EQ(read_address_2(), 0x20);
}

struct StuckCase {
  const char* name;
  Which which;
  uint32_t address;
  // The mask marks bits stuck at zero. after_erase is 0xFF & ~mask and after_program is program &
  // ~mask, so TwoBits gives 0xFF & 0x7E = 0x7E and 0xC3 & 0x7E = 0x42.
  uint8_t mask;
  uint8_t program;
  uint8_t after_erase;
  uint8_t after_program;
};

class EcStuckTest : public EcTest, public ::testing::WithParamInterface<StuckCase> {};

TEST_P(EcStuckTest, StuckBitsStayZeroThroughEraseAndProgram) {
  const StuckCase& c = GetParam();
  Ec& e = ec(c.which);
  // Exact erase keeps each erase to the one block that holds the stuck address.
  e.set_erase_exact_block(true);
  e.faults().stuck.push_back({c.address, c.mask});
  // Splits the address into frame bytes: 0x1FF42 gives block 1, middle 0xFF and low 0x42.
  const auto block = static_cast<uint8_t>(c.address >> 16);
  const auto middle = static_cast<uint8_t>(c.address >> 8);
  const auto low = static_cast<uint8_t>(c.address);
  const auto read_back = [&] {
    send_commands(e, {FRAME_READ, block});
    // Skips the (address & 0xFFFF) bytes that come before the address in the block's stream.
    for (uint32_t i = 0; i < (c.address & 0xFFFF); ++i)
      receive(e);
    return receive(e);
  };
  enter_flash(e);
  // A second round shows that erasing does not heal stuck bits.
  for (int round = 0; round < 2; ++round) {
    send_commands(e, {FRAME_ERASE, BLOCK_ERASE, block, 0, 0});
    EXPECT_EQ(e.flash()[c.address], c.after_erase) << "round " << round;
    EXPECT_EQ(read_back(), c.after_erase) << "round " << round;
    // The byte after the stuck one is neither programmed nor stuck, so it must read 0xFF.
    EXPECT_EQ(e.flash()[c.address + 1], 0xFF) << "neighbour caught the stuck bits";
    send_commands(e, {FRAME_PROGRAM, PAGE_PROGRAM, block, middle, 0});
    // Pads the page from its start with 0xFF, which leaves those erased bytes as they are, so the
    // program frame reaches c.address.
    for (uint32_t i = 0; i < low; ++i)
      send_data(e, 0xFF);
    send_data(e, c.program);
    EXPECT_EQ(e.flash()[c.address], c.after_program) << "round " << round;
    EXPECT_EQ(read_back(), c.after_program) << "round " << round;
  }
}

// ProgramClearsOthers gives 0x0F & ~0x10 = 0x0F, so only the programmed bits are clear.
INSTANTIATE_TEST_SUITE_P(
    Ec, EcStuckTest,
    ::testing::Values(StuckCase{"LowBit", Which::Primary, 0x00010, 0x01, 0xFF, 0xFE, 0xFE},
                      StuckCase{"TwoBits", Which::Primary, 0x1FF42, 0x81, 0xC3, 0x7E, 0x42},
                      StuckCase{"WholeByte", Which::Secondary, 0x0ABCD, 0xFF, 0xFF, 0x00, 0x00},
                      StuckCase{"ProgramClearsOthers", Which::Secondary, 0x00000, 0x10, 0x0F, 0xEF,
                                0x0F}),
    case_name<StuckCase>);

// ---------------------------------------------------------------------------------------------
// Fault hit counters: each fault counts the times it changed what happened, and only those.

enum class EcAction : uint8_t {
  QueryMaker,     // the maker code asked for; one status read and one data read after it
  ProgramFour,    // flash mode, a program frame at 0x2000 and the bytes FF F0 0F 00
  ReadBackTwice,  // flash mode, the first four bytes of block 0 read twice
  EraseAndRead,   // flash mode, block 0 erased, then read as ReadBackTwice does
};

struct EcHitsCase {
  const char* name;
  sim::EcFaults faults;
  EcAction action;
  // Left out, this means no hits of any kind.
  sim::EcFaultHits expected = {};
};

class EcFaultHitsTest : public EcTest, public ::testing::WithParamInterface<EcHitsCase> {
 protected:
  void read_block0_start_twice(Ec& e) {
    for (int pass = 0; pass < 2; ++pass) {
      send_commands(e, {FRAME_READ, 0});
      for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(receive(e).has_value()) << "pass " << pass << ", byte " << i;
    }
  }
};

TEST_P(EcFaultHitsTest, CountsEachTimeTheFaultChangedWhatHappened) {
  const EcHitsCase& c = GetParam();
  Ec& e = ec(Which::Primary);
  // Replaces every fault setting at once with the case's settings.
  e.faults() = c.faults;
  switch (c.action) {
    case EcAction::QueryMaker:
      send_command(e, QUERY_MAKER);  // taken at once: no status read waits for it
      status(e);
      read_data(e);
      break;
    case EcAction::ProgramFour:
      enter_flash(e);
      send_commands(e, {FRAME_PROGRAM, PAGE_PROGRAM, 0, 0x20, 0});
      for (uint8_t byte : std::initializer_list<uint8_t>{0xFF, 0xF0, 0x0F, 0x00})
        send_data(e, byte);
      EXPECT_TRUE(wait_input_free(e));
      break;
    case EcAction::ReadBackTwice:
      enter_flash(e);
      read_block0_start_twice(e);
      break;
    case EcAction::EraseAndRead:
      enter_flash(e);
      send_commands(e, {FRAME_ERASE, BLOCK_ERASE, 0, 0, 0});
      read_block0_start_twice(e);
      break;
  }
  const sim::EcFaultHits hits = e.fault_hits();
  // A stall counts once for the byte it held, and only in flash mode: a stall from byte 5 never
  // fires when four bytes are sent.
  EXPECT_EQ(hits.stall, c.expected.stall);
  // Slow counts every byte it delayed: 0xDC, five frame bytes and four data bytes make ten. A
  // stall at byte 2 takes that byte's place, which leaves nine.
  EXPECT_EQ(hits.slow, c.expected.slow);
  // For QueryMaker, mute hides the status read's OBF and the data read's answer, which makes two
  // hits. In ProgramFour nothing is answered, so there are none.
  EXPECT_EQ(hits.mute, c.expected.mute);
  // Hits are counted per entry in the vector. An entry whose address is never read, such as 0x100,
  // stays at 0.
  EXPECT_EQ(hits.bad_reads, c.expected.bad_reads);
  // Address 1 hides a set bit in each of two reads, making 2. After an erase, address 3 counts
  // once and later reads hide nothing. With F0 at 0x2001 the low bits are cleared anyway, so that
  // entry gets no hit, while 0F at 0x2002 would keep them set and counts once.
  EXPECT_EQ(hits.stuck, c.expected.stuck);
}

INSTANTIATE_TEST_SUITE_P(
    Ec, EcFaultHitsTest,
    ::testing::Values(
        EcHitsCase{.name = "NoFaultNoHits", .faults = {}, .action = EcAction::ProgramFour},
        EcHitsCase{.name = "StallAtThirdByte",
                   .faults = {.stall_from_byte = 3, .stall_us = 100},
                   .action = EcAction::ProgramFour,
                   .expected = {.stall = 1}},
        EcHitsCase{.name = "StallPastTheBytesSent",
                   .faults = {.stall_from_byte = 5, .stall_us = 100},
                   .action = EcAction::ProgramFour},
        EcHitsCase{.name = "StallNotInNormalMode",
                   .faults = {.stall_from_byte = 1, .stall_us = 100},
                   .action = EcAction::QueryMaker},
        EcHitsCase{.name = "SlowCommand",
                   .faults = {.slow_us = 5},
                   .action = EcAction::QueryMaker,
                   .expected = {.slow = 1}},
        EcHitsCase{.name = "SlowEveryByteOfAProgram",  // 0xDC, five frame bytes, four data
                   .faults = {.slow_us = 5},
                   .action = EcAction::ProgramFour,
                   .expected = {.slow = 10}},
        EcHitsCase{.name = "StallTakesTheSlowBytesPlace",
                   .faults = {.stall_from_byte = 2, .stall_us = 100, .slow_us = 5},
                   .action = EcAction::ProgramFour,
                   .expected = {.stall = 1, .slow = 9}},
        EcHitsCase{.name = "MuteHidesTheStatusAndTheByte",
                   .faults = {.mute = true},
                   .action = EcAction::QueryMaker,
                   .expected = {.mute = 2}},
        EcHitsCase{.name = "MuteWithNothingToSay",
                   .faults = {.mute = true},
                   .action = EcAction::ProgramFour},
        EcHitsCase{.name = "BadReadTwoPasses",
                   .faults = {.bad_reads = {{.address = 2, .value = 0x00, .passes = 2}}},
                   .action = EcAction::ReadBackTwice,
                   .expected = {.bad_reads = {2}}},
        EcHitsCase{.name = "BadReadsOneOfThemNeverRead",
                   .faults = {.bad_reads = {{.address = 1, .value = 0x00, .passes = 1},
                                            {.address = 0x100, .value = 0x00, .passes = 5}}},
                   .action = EcAction::ReadBackTwice,
                   .expected = {.bad_reads = {1, 0}}},
        EcHitsCase{.name = "StuckHidesABitFromEachRead",
                   .faults = {.stuck = {{.address = 1, .mask = 0x01}}},
                   .action = EcAction::ReadBackTwice,
                   .expected = {.stuck = {2}}},
        EcHitsCase{.name = "StuckKeepsABitThroughEraseThenReadsNothingHidden",
                   .faults = {.stuck = {{.address = 3, .mask = 0x80}}},
                   .action = EcAction::EraseAndRead,
                   .expected = {.stuck = {1}}},
        EcHitsCase{.name = "StuckOnlyWhereAProgramWouldSetTheBit",  // F0 at 0x2001, 0F at 0x2002
                   .faults = {.stuck = {{.address = 0x2001, .mask = 0x0F},
                                        {.address = 0x2002, .mask = 0x0F},
                                        {.address = 0x2003, .mask = 0xFF},
                                        {.address = 0x3000, .mask = 0xFF}}},
                   .action = EcAction::ProgramFour,
                   .expected = {.stuck = {0, 1, 0, 0}}}),
    case_name<EcHitsCase>);

}  // namespace
