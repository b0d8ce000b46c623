// The EC command set on both mailboxes: the bytes of every command and frame, the port each
// byte goes to, what is read back, and which wait carries the bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "hw/ec_commands.h"
#include "tests/hw/port_bench.h"

namespace {

using hwtest::EC_MAILBOXES;
using hwtest::EcUnderTest;
using hwtest::mailbox_name;
using hwtest::reads;
using hwtest::Step;
using hwtest::write;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class EcCommandTest : public ::testing::TestWithParam<EcUnderTest> {
 protected:
  uint16_t command_port() const { return GetParam().channel.command_port; }
  uint16_t data_port() const { return GetParam().channel.data_port; }
  const EcChannel& channel() const { return GetParam().channel; }
  sim::Ec& ec() { return (bench.machine.*GetParam().ec)(); }
  void enter_flash_mode() { bench.machine.out(command_port(), sim::Width::W8, 0xDC); }

  hwtest::PortBench bench;
};

TEST_P(EcCommandTest, ReadRamOfThePowerStatusShowsTheAcAdapter) {
  for (const bool ac : {true, false}) {
    SCOPED_TRACE(ac ? "adapter present" : "on battery");
    ec().set_ram(EC_RAM_POWER_STATUS, 0xA4);  // other status bits around the AC bit
    ec().set_ac_present(ac);
    uint8_t status = 0;
    bench.run([&] { status = ec_read_ram(channel(), EC_RAM_POWER_STATUS); });

    EXPECT_EQ(status, ac ? 0xA5 : 0xA4);
    EXPECT_EQ((status & EC_RAM_AC_PRESENT) != 0, ac);
    EXPECT_THAT(bench.steps(),
                ElementsAre(reads(command_port()), write(command_port(), 0x80),
                            reads(command_port()), write(data_port(), EC_RAM_POWER_STATUS),
                            reads(command_port()), reads(data_port())));
  }
}

TEST_P(EcCommandTest, ReadRamOnAJammedEcGoesAheadAfterEachBoundedWait) {
  bench.jam(ec());
  bench.run([&] { ec_read_ram(channel(), EC_RAM_POWER_STATUS); });
  EXPECT_THAT(bench.steps(),
              ElementsAre(reads(command_port(), 30001), write(command_port(), 0x80),
                          reads(command_port(), 30001), write(data_port(), EC_RAM_POWER_STATUS),
                          reads(command_port(), 30001), reads(data_port())));
  EXPECT_EQ(bench.idle_us(), 0u);
}

TEST_P(EcCommandTest, QueryFlashMakerSendsOneCommandByteAndReadsOneAnswer) {
  enter_flash_mode();
  for (const uint8_t maker : {uint8_t{0xBF}, uint8_t{0xC2}, uint8_t{0xEF}}) {
    SCOPED_TRACE(maker);
    ec().set_maker_code(maker);
    uint8_t answer = 0;
    bench.run([&] { answer = ec_query_flash_maker(channel()); });

    EXPECT_EQ(answer, maker);
    EXPECT_THAT(bench.steps(),
                ElementsAre(reads(command_port()), write(command_port(), FLASH_OP_QUERY_ID),
                            reads(command_port()), reads(data_port())));
  }
}

TEST_P(EcCommandTest, PowerCommandsLeaveThePowerStatePending) {
  struct Case {
    const char* name;
    void (*routine)(const EcChannel&);
    std::vector<std::pair<bool, uint8_t>> bytes;  // (on the command port, byte)
    sim::PowerState state;
  };
  const Case cases[] = {
      {"Shutdown", ec_shutdown, {{true, 0x95}}, sim::PowerState::ShutdownPending},
      // The cold boot is taken first; the shutdown after it changes nothing.
      {"ColdBootThenShutdown",
       [](const EcChannel& channel) {
         ec_cold_boot(channel);
         ec_shutdown(channel);
       },
       {{true, 0x97}, {false, 0x00}, {false, 0x03}, {true, 0x95}},
       sim::PowerState::ColdBootPending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hwtest::PortBench fresh;
    fresh.run([&] { c.routine(channel()); });

    std::vector<Step> expected;
    for (const auto& [command, byte] : c.bytes) {
      expected.push_back(reads(command_port()));
      expected.push_back(write(command ? command_port() : data_port(), byte));
    }
    EXPECT_THAT(fresh.steps(), ElementsAreArray(expected));
    EXPECT_EQ(fresh.machine.power().state(), c.state);
  }
}

// Flash-mode frames and the mode switches: every byte on the command port, each after its own
// wait for IBF clear.
struct Frame {
  const char* name;
  bool in_flash_mode;
  void (*send)(const EcChannel&);
  std::vector<uint8_t> bytes;
};

const Frame FRAMES[] = {
    {"EnterFlash", false, ec_enter_flash, {0xDC}},
    {"ExitFlash", true, ec_exit_flash, {0xFE}},
    {"EraseBlock0",
     true,
     [](const EcChannel& c) { ec_flash_erase(c, 0); },
     {0x01, 0xD8, 0x00, 0x00, 0x00}},
    {"EraseBlock1",
     true,
     [](const EcChannel& c) { ec_flash_erase(c, 1); },
     {0x01, 0xD8, 0x01, 0x00, 0x00}},
    {"ProgramBlock0",
     true,
     [](const EcChannel& c) { ec_flash_program_start(c, 0, SPI_PAGE_PROGRAM, false); },
     {0x02, 0x02, 0x00, 0x00, 0x00}},
    {"ProgramBlock0SignatureLast",
     true,
     [](const EcChannel& c) { ec_flash_program_start(c, 0, SPI_PAGE_PROGRAM, true); },
     {0x02, 0x02, 0x00, 0x04, 0x00}},
    {"ProgramBlock1",
     true,
     [](const EcChannel& c) { ec_flash_program_start(c, 1, SPI_PAGE_PROGRAM, false); },
     {0x02, 0x02, 0x01, 0x00, 0x00}},
    {"ProgramBlock1SignatureLast",
     true,
     [](const EcChannel& c) { ec_flash_program_start(c, 1, SPI_PAGE_PROGRAM, true); },
     {0x02, 0x02, 0x01, 0x00, 0x00}},
    {"ProgramBlock0WordProgram",
     true,
     [](const EcChannel& c) { ec_flash_program_start(c, 0, SPI_AAI_WORD_PROGRAM, false); },
     {0x02, 0xAD, 0x00, 0x00, 0x00}},
    {"ProgramBlock0WordProgramSignatureLast",
     true,
     [](const EcChannel& c) { ec_flash_program_start(c, 0, SPI_AAI_WORD_PROGRAM, true); },
     {0x02, 0xAD, 0x00, 0x04, 0x00}},
    {"ProgramSignature",
     true,
     [](const EcChannel& c) { ec_flash_program_start(c, 255, SPI_PAGE_PROGRAM, false); },
     {0x06}},
    {"ProgramSignatureSignatureLastWordProgram",
     true,
     [](const EcChannel& c) { ec_flash_program_start(c, 255, SPI_AAI_WORD_PROGRAM, true); },
     {0x06}},
    {"ReadBlock0", true, [](const EcChannel& c) { ec_flash_read_start(c, 0); }, {0x03, 0x00}},
    {"ReadBlock1", true, [](const EcChannel& c) { ec_flash_read_start(c, 1); }, {0x03, 0x01}},
};

void PrintTo(const Frame& frame, std::ostream* os) {
  *os << frame.name;
}

class FrameTest : public ::testing::TestWithParam<std::tuple<EcUnderTest, Frame>> {};

TEST_P(FrameTest, SendsItsBytesOnTheCommandPortEachAfterAnIbfWait) {
  const EcUnderTest& mailbox = std::get<0>(GetParam());
  const Frame& frame = std::get<1>(GetParam());
  hwtest::PortBench bench;
  if (frame.in_flash_mode) bench.machine.out(mailbox.channel.command_port, sim::Width::W8, 0xDC);
  bench.run([&] { frame.send(mailbox.channel); });

  std::vector<Step> expected;
  for (const uint8_t byte : frame.bytes) {
    expected.push_back(reads(mailbox.channel.command_port));
    expected.push_back(write(mailbox.channel.command_port, byte));
  }
  EXPECT_THAT(bench.steps(), ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(EcMailboxes, FrameTest,
                         ::testing::Combine(::testing::ValuesIn(EC_MAILBOXES),
                                            ::testing::ValuesIn(FRAMES)),
                         [](const auto& instance) {
                           return std::string(std::get<0>(instance.param).name) +
                                  std::get<1>(instance.param).name;
                         });

TEST(ProgramInstruction, OnlyTheSstMakerGetsWordProgramming) {
  const struct {
    uint16_t maker;
    uint8_t instruction;
  } cases[] = {
      {0xBF, 0xAD}, {0xC2, 0x02}, {0xEF, 0x02}, {0x1F, 0x02},
      {0xBE, 0x02}, {0xC0, 0x02}, {0x00, 0x02}, {0xFF, 0x02},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ec_program_instruction(c.maker), c.instruction) << "maker 0x" << std::hex << c.maker;
  }
}

// The 0xDE RAM read: the two programs write its address byte with different waits.
struct DeAddressWrite {
  const char* name;
  EcDataWrite mode;
  uint32_t jammed_reads;  // status reads before the address byte goes out anyway
  uint64_t jammed_pause_us;
};

const DeAddressWrite DE_ADDRESS_WRITES[] = {
    {"Plain", EcDataWrite::Plain, 30001, 0},
    {"Patient", EcDataWrite::Patient, 20001, 20001 * 1000},
};

void PrintTo(const DeAddressWrite& write_mode, std::ostream* os) {
  *os << write_mode.name;
}

class ReadRamDeTest : public ::testing::TestWithParam<std::tuple<EcUnderTest, DeAddressWrite>> {
 protected:
  const EcChannel& channel() const { return std::get<0>(GetParam()).channel; }
  sim::Ec& ec() { return (bench.machine.*std::get<0>(GetParam()).ec)(); }
  uint8_t read_de() {
    uint8_t value = 0;
    bench.run([&] { value = ec_read_startup_byte(channel(), std::get<1>(GetParam()).mode); });
    return value;
  }

  hwtest::PortBench bench;
};

TEST_P(ReadRamDeTest, HealthyEcGetsTheSameBytesAndAnswers) {
  ec().set_ram(EC_RAM_STARTUP_BYTE, 0x3C);
  EXPECT_EQ(read_de(), 0x3C);
  const uint16_t command = channel().command_port;
  EXPECT_THAT(bench.steps(), ElementsAre(reads(command), write(command, 0x80), reads(command),
                                         write(channel().data_port, 0xDE), reads(command),
                                         reads(channel().data_port)));
  EXPECT_EQ(bench.idle_us(), 0u);
}

TEST_P(ReadRamDeTest, JammedEcIsWaitedForAsTheAddressWriteModeSays) {
  bench.jam(ec());
  read_de();
  const uint16_t command = channel().command_port;
  const DeAddressWrite& mode = std::get<1>(GetParam());
  EXPECT_THAT(bench.steps(),
              ElementsAre(reads(command, 30001), write(command, 0x80),
                          reads(command, mode.jammed_reads), write(channel().data_port, 0xDE),
                          reads(command, 30001), reads(channel().data_port)));
  EXPECT_EQ(bench.idle_us(), mode.jammed_pause_us);
}

INSTANTIATE_TEST_SUITE_P(EcMailboxes, ReadRamDeTest,
                         ::testing::Combine(::testing::ValuesIn(EC_MAILBOXES),
                                            ::testing::ValuesIn(DE_ADDRESS_WRITES)),
                         [](const auto& instance) {
                           return std::string(std::get<0>(instance.param).name) +
                                  std::get<1>(instance.param).name;
                         });

// Project and version strings: up to 16 characters, ended by '$' or by the limit.
struct TextQuery {
  const char* name;
  void (*get)(const EcChannel&, char*);
  uint8_t command;
  void (sim::Ec::*set)(std::string);
};

const TextQuery TEXT_QUERIES[] = {
    {"Project", ec_get_project, 0x92, &sim::Ec::set_project},
    {"Version", ec_get_version, 0x93, &sim::Ec::set_version},
};

void PrintTo(const TextQuery& query, std::ostream* os) {
  *os << query.name;
}

class TextQueryTest : public ::testing::TestWithParam<std::tuple<EcUnderTest, TextQuery>> {};

TEST_P(TextQueryTest, KeepsAtMost16CharactersBeforeTheDollarAndReadsNoFurther) {
  const EcUnderTest& mailbox = std::get<0>(GetParam());
  const TextQuery& query = std::get<1>(GetParam());
  const struct {
    const char* name;
    std::string firmware_text;  // the EC answers it followed by '$'
    std::string stored;
    uint64_t data_reads;
  } answers[] = {
      {"five characters", "AB1.5", "AB1.5", 6},
      {"dollar alone", "", "", 1},
      {"sixteen characters", "0123456789ABCDEF", "0123456789ABCDEF", 16},
      {"seventeen characters", "0123456789ABCDEFG", "0123456789ABCDEF", 16},
      {"long text", "ZY1400-LONG-PROJECT-NAME", "ZY1400-LONG-PROJ", 16},
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.name);
    hwtest::PortBench bench;
    ((bench.machine.*mailbox.ec)().*query.set)(answer.firmware_text);
    char text[EC_TEXT_MAX + 1];
    std::memset(text, '#', sizeof text);
    bench.run([&] { query.get(mailbox.channel, text); });

    ASSERT_LT(strnlen(text, sizeof text), sizeof text) << "no NUL in the buffer";
    EXPECT_EQ(std::string(text), answer.stored);
    EXPECT_EQ(bench.reads_of(mailbox.channel.data_port), answer.data_reads);
    EXPECT_THAT(bench.writes(), ElementsAre(write(mailbox.channel.command_port, query.command)));
  }
}

INSTANTIATE_TEST_SUITE_P(EcMailboxes, TextQueryTest,
                         ::testing::Combine(::testing::ValuesIn(EC_MAILBOXES),
                                            ::testing::ValuesIn(TEXT_QUERIES)),
                         [](const auto& instance) {
                           return std::string(std::get<0>(instance.param).name) +
                                  std::get<1>(instance.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(EcMailboxes, EcCommandTest, ::testing::ValuesIn(EC_MAILBOXES),
                         mailbox_name);

}  // namespace
