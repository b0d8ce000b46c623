// ZYTBURN2 runs that reach flash mode: a flash that verifies, the progress and scan sum it shows,
// the maker code, verify differences that heal, persist or stop the program, and a second EC
// that stops answering.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "tests/second_ec/zytburn2_fixture.h"

namespace zyt2test {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using zyt2test::PrintTo;

class FlashRunTest : public Zytburn2Test {
 protected:
  FlashRunTest() : image_(make_image(IMAGE_64K)) {}

  std::vector<uint8_t> image_;
};

TEST_F(FlashRunTest, MatchingImageIsErasedProgrammedAndVerifiedOnceThenFlashModeEnds) {
  const sim::RunResult result = run_with_image(image_);

  EXPECT_TRUE(result.exited(0)) << result.reason;
  EXPECT_TRUE(flash_holds(image_));
  EXPECT_EQ(machine_.ec2().mode(), sim::Ec::Mode::Normal);
  EXPECT_THAT(
      events("EC2 "),
      ElementsAre("EC2 cmd 0x93 GET_VERSION", "EC2 6 bytes read: 02.05$",
                  "EC2 cmd 0x92 GET_PROJECT", "EC2 7 bytes read: ZY1400$",
                  "EC2 cmd 0xDC ENTER_FLASH", "EC2 frame ERASE block 0",
                  "EC2 frame PROGRAM block 0 instruction 0x02 address 0x000000",
                  "EC2 65536 data bytes to EC2 flash 0x000000-0x00FFFF", "EC2 frame READ block 0",
                  "EC2 65536 bytes read from EC2 flash 0x000000-0x00FFFF", "EC2 frame EXIT_FLASH",
                  "EC2 cmd 0xAE UNKNOWN"));
  // The maker is asked of the main EC once the second EC is in flash mode.
  EXPECT_GT(first("EC1 cmd 0x04 QUERY_ID"), first("EC2 cmd 0xDC ENTER_FLASH"));
  EXPECT_LT(first("EC1 cmd 0x04 QUERY_ID"), first("EC2 frame ERASE"));
  // The keyboard interface is disabled before flash mode and enabled again after it.
  EXPECT_LT(first("KBC cmd 0xAD DISABLE_KEYBOARD"), first("EC2 cmd 0xDC ENTER_FLASH"));
  EXPECT_GT(first("KBC cmd 0xAE ENABLE_KEYBOARD"), first("EC2 cmd 0xAE UNKNOWN"));
  expect_host_given_back(result);
}

TEST_F(FlashRunTest, MatchingImageShowsItsFieldsMarksAndCompletion) {
  run_with_image(image_);

  EXPECT_EQ(text_at(screen(), 16, 4, 8), "rom.bin ");
  EXPECT_EQ(text_at(screen(), 57, 4, 7), "ZY1400 ");
  EXPECT_EQ(text_at(screen(), 57, 5, 8), "1.02.05 ");
  EXPECT_EQ(text_at(screen(), 56, 6, 5), "1.23 ");
  for (const int row : {ERASE_ROW, PROGRAM_ROW, VERIFY_ROW}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(screen().cell(MARK_COLUMN, row).ch, '*');
    EXPECT_EQ(screen().cell(MARK_COLUMN, row).fg, YELLOW);
    EXPECT_EQ(screen().cell(MARK_COLUMN + 1, row).ch, SMALL_DOT);
  }
  EXPECT_EQ(text_at(screen(), 57, 9, 8), "65536   ");
  EXPECT_EQ(screen().cell(57, 9).fg, YELLOW);
  EXPECT_EQ(progress_cells(screen()), std::string(74, 'W'));
  EXPECT_EQ(status_line(screen()), padded_status("Flash Completely !"));
  EXPECT_EQ(screen().cell(STATUS_COLUMN, STATUS_ROW).fg, YELLOW);
  EXPECT_EQ(screen().cell(STATUS_COLUMN, STATUS_ROW).bg, BLUE);
  EXPECT_EQ(text_at(screen(), 1, 15, 30), "Please Turn Off Your System ! ");
  EXPECT_EQ(screen().cell(1, 15).fg, YELLOW);
  EXPECT_EQ(screen().cell(1, 15).bg, BLACK);
}

TEST_F(FlashRunTest, StatusLineFollowsTheStepsOfTheFlashWork) {
  run_with_image(image_);

  // The quiesce markers are seen in QuiesceTest.
  const sim::Console* at_erase = shots_.at(EC2_COMMAND_PORT, ERASE_FRAME);
  const sim::Console* at_program = shots_.at(EC2_COMMAND_PORT, 0x02);
  const sim::Console* at_read = shots_.at(EC2_COMMAND_PORT, READ_FRAME);
  const sim::Console* at_exit = shots_.at(EC2_COMMAND_PORT, 0xFE);
  ASSERT_TRUE(at_erase && at_program && at_read && at_exit);
  EXPECT_EQ(text_at(*at_erase, 4, 13, 20), "Waitting Erase..... ");
  EXPECT_EQ(text_at(*at_program, 4, 13, 20), std::string(20, ' '));
  EXPECT_EQ(text_at(*at_read, 4, 13, 13), "Verify....   ");
  EXPECT_EQ(at_read->cell(4, 13).fg, LIGHT_RED);
  // The block loop begins once more after block 0 and finds the end of the file.
  EXPECT_EQ(text_at(*at_exit, 4, 13, 3), "4.1");
}

// The program frame's instruction follows the maker code the main EC reports.
struct MakerCase {
  const char* name;
  uint8_t maker;
  const char* frame;
};

class FlashMakerTest : public Zytburn2Test, public ::testing::WithParamInterface<MakerCase> {};

TEST_P(FlashMakerTest, ProgramFrameInstructionFollowsTheMakerCode) {
  machine_.ec1().set_maker_code(GetParam().maker);
  const std::vector<uint8_t> image = make_image(IMAGE_64K);

  const sim::RunResult result = run_with_image(image);

  EXPECT_TRUE(result.exited(0)) << result.reason;
  EXPECT_THAT(events("EC2 frame PROGRAM"), ElementsAre(GetParam().frame));
  EXPECT_TRUE(flash_holds(image));
}

INSTANTIATE_TEST_SUITE_P(
    Makers, FlashMakerTest,
    ::testing::Values(
        MakerCase{"Sst", 0xBF, "EC2 frame PROGRAM block 0 instruction 0xAD address 0x000000"},
        MakerCase{"OtherBE", 0xBE, "EC2 frame PROGRAM block 0 instruction 0x02 address 0x000000"},
        MakerCase{"OtherC2", 0xC2, "EC2 frame PROGRAM block 0 instruction 0x02 address 0x000000"}),
    case_name<MakerCase>);

// Programming cells while the second EC takes the image, seen as the read frame goes out.
struct MeterCase {
  const char* name;
  size_t size;
  int yellow_cells;  // columns from 4 on; a step that runs past column 77 stays there
  const char* count;
};

class ProgrammingMeterTest : public Zytburn2Test,
                             public ::testing::WithParamInterface<MeterCase> {};

TEST_P(ProgrammingMeterTest, CellsAndByteCountFollowTheBytesScanned) {
  const std::vector<uint8_t> image = make_image(GetParam().size);
  const sim::RunResult result = run_with_image(image);

  EXPECT_TRUE(result.exited(0)) << result.reason;
  const sim::Console* at_read = shots_.at(EC2_COMMAND_PORT, READ_FRAME);
  ASSERT_NE(at_read, nullptr);
  const int yellow = GetParam().yellow_cells;
  EXPECT_EQ(progress_cells(*at_read), std::string(static_cast<size_t>(yellow), 'Y') +
                                          std::string(static_cast<size_t>(74 - yellow), '.'));
  EXPECT_EQ(text_at(*at_read, 57, 9, 8), GetParam().count);
  EXPECT_EQ(text_at(screen(), 57, 9, 8), GetParam().count);
  // Every block is sent and read whole; what the file does not supply is erased flash.
  EXPECT_EQ(count("EC2 65536 data bytes to EC2 flash 0x000000-0x00FFFF"), 1u);
  EXPECT_EQ(count("EC2 65536 bytes read from EC2 flash 0x000000-0x00FFFF"), 1u);
  EXPECT_TRUE(flash_holds(image));
  EXPECT_EQ(progress_cells(screen()), std::string(74, 'W'));
}

INSTANTIATE_TEST_SUITE_P(
    ImageSizes, ProgrammingMeterTest,
    ::testing::Values(MeterCase{"Full64K", IMAGE_64K, 70, "65536   "},
                      MeterCase{"Bytes62826LeavesTwoCells", 62826, 72, "62826   "},
                      MeterCase{"Bytes62825FillsTheRow", 62825, 74, "62825   "},
                      MeterCase{"Bytes40000", 40000, 74, "40000   "},
                      MeterCase{"Half32K", 32768, 74, "32768   "},
                      MeterCase{"Bytes1000", 1000, 74, "1000    "}),
    case_name<MeterCase>);

// The scan sum is shown at (16, 5) in four digits, except 0.
struct SumCase {
  const char* name;
  uint16_t sum;
  const char* shown;
};

class ScanSumTest : public Zytburn2Test, public ::testing::WithParamInterface<SumCase> {};

// 4096 bytes with matching tags, the rest zero except for bytes that bring the sum to `sum`.
std::vector<uint8_t> image_with_sum(uint16_t sum) {
  std::vector<uint8_t> bytes(4096, 0x00);
  const std::string_view tags = MATCHING_TAGS;
  std::copy(tags.begin(), tags.end(), bytes.begin());
  uint32_t missing = (sum - std::accumulate(bytes.begin(), bytes.end(), 0u)) & 0xFFFF;
  for (size_t at = 64; missing > 0; ++at) {
    bytes[at] = static_cast<uint8_t>(std::min<uint32_t>(missing, 0xFF));
    missing -= bytes[at];
  }
  return bytes;
}

TEST_P(ScanSumTest, ShowsTheSumOfTheScannedBytes) {
  const std::vector<uint8_t> image = image_with_sum(GetParam().sum);
  ASSERT_EQ(std::accumulate(image.begin(), image.end(), 0u) & 0xFFFF, GetParam().sum);

  const sim::RunResult result = run_with_image(image);

  EXPECT_TRUE(result.exited(0)) << result.reason;
  std::string shown = GetParam().shown;
  shown.resize(5, ' ');
  EXPECT_EQ(text_at(screen(), 16, 5, 5), shown);
  EXPECT_EQ(screen().cell(16, 5).fg, YELLOW);
}

INSTANTIATE_TEST_SUITE_P(
    Sums, ScanSumTest,
    ::testing::Values(SumCase{"Zero", 0x0000, "0"}, SumCase{"OneDigit", 0x000A, "000A"},
                      SumCase{"TwoDigits", 0x00A0, "00A0"}, SumCase{"ThreeDigits", 0x0A00, "0A00"},
                      SumCase{"FourDigits", 0x1234, "1234"}, SumCase{"TopBitSet", 0x9ABC, "9ABC"}),
    case_name<SumCase>);

TEST_F(FlashRunTest, ScanSumIsNotShownWithoutAVersionTag) {
  const sim::RunResult result = run_with_image(make_image(IMAGE_64K, "PRJ:ZY1400$ZT4410"));

  EXPECT_TRUE(result.exited(3));
  EXPECT_EQ(text_at(screen(), 16, 5, 5), "     ");
}

// A verify difference in the high half: the second cell of that half (offset 1769) carries the
// difference at offset 1000.
constexpr uint32_t HIGH_HALF_DIFFERENCE = HIGH_HALF + 1000;
const std::string RED_SECOND_CELL_OF_HIGH_HALF = std::string(38, 'W') + "R" + std::string(35, 'W');

TEST_F(FlashRunTest, HighHalfDifferenceIsErasedAndProgrammedAgainUntilItVerifies) {
  machine_.ec2().faults().bad_reads.push_back(
      {HIGH_HALF_DIFFERENCE, static_cast<uint8_t>(image_[HIGH_HALF_DIFFERENCE] ^ 0x01), 1});

  const sim::RunResult result = run_with_image(image_);

  EXPECT_TRUE(result.exited(0)) << result.reason;
  EXPECT_TRUE(flash_holds(image_));
  EXPECT_EQ(count("EC2 frame ERASE block 0"), 2u);
  EXPECT_EQ(count("EC2 frame PROGRAM block 0"), 2u);
  EXPECT_EQ(count("EC2 frame READ block 0"), 2u);
  EXPECT_EQ(count("EC2 65536 bytes read"), 2u);  // the failed attempt reads its high half whole

  // Before the second erase: the failed attempt's marks.
  const sim::Console* at_second_erase = shots_.at(EC2_COMMAND_PORT, ERASE_FRAME, 2);
  ASSERT_NE(at_second_erase, nullptr);
  EXPECT_EQ(progress_cells(*at_second_erase), RED_SECOND_CELL_OF_HIGH_HALF);
  EXPECT_EQ(at_second_erase->cell(MARK_COLUMN, VERIFY_ROW).ch, '*');
  EXPECT_EQ(at_second_erase->cell(MARK_COLUMN, VERIFY_ROW).fg, LIGHT_RED);
  // The second attempt starts from an emptied progress row.
  const sim::Console* at_second_read = shots_.at(EC2_COMMAND_PORT, READ_FRAME, 2);
  ASSERT_NE(at_second_read, nullptr);
  EXPECT_EQ(progress_cells(*at_second_read), std::string(70, 'Y') + "....");

  EXPECT_EQ(progress_cells(screen()), std::string(74, 'W'));
  EXPECT_EQ(screen().cell(MARK_COLUMN, VERIFY_ROW).fg, YELLOW);
  EXPECT_EQ(status_line(screen()), padded_status("Flash Completely !"));
}

TEST_F(FlashRunTest, HighHalfThatNeverVerifiesEndsAfterElevenAttempts) {
  const uint8_t bits = image_[HIGH_HALF_DIFFERENCE];
  ASSERT_NE(bits, 0);
  machine_.ec2().faults().stuck.push_back({HIGH_HALF_DIFFERENCE, bits});

  machine_.bus().set_recording(false);  // eleven whole attempts: counted by the EC instead

  const sim::RunResult result = run_with_image(image_);

  EXPECT_TRUE(result.exited(4)) << result.reason;
  // One erase before the first attempt and one before each of the ten retries; each attempt
  // sends and reads the whole block.
  EXPECT_EQ(machine_.ec2().erase_count(), 11u);
  EXPECT_EQ(machine_.ec2().flash_data_bytes(), 11u * IMAGE_64K);
  EXPECT_NE(shots_.at(EC2_COMMAND_PORT, READ_FRAME, 11), nullptr);
  EXPECT_EQ(shots_.at(EC2_COMMAND_PORT, READ_FRAME, 12), nullptr);
  // Then flash mode ends, and 0xAE goes to the second EC and to the keyboard controller.
  const std::vector<uint8_t> to_ec2 = shots_.written(EC2_COMMAND_PORT);
  ASSERT_GE(to_ec2.size(), 2u);
  EXPECT_THAT(std::vector<uint8_t>(to_ec2.end() - 2, to_ec2.end()), ElementsAre(0xFE, 0xAE));
  const std::vector<uint8_t> to_kbc = shots_.written(KBC_COMMAND_PORT);
  EXPECT_EQ(std::count(to_kbc.begin(), to_kbc.end(), 0xAE), 1);
  EXPECT_EQ(machine_.ec2().mode(), sim::Ec::Mode::Normal);

  EXPECT_EQ(status_line(screen()), padded_status("Flash Error !"));
  EXPECT_EQ(screen().cell(STATUS_COLUMN, STATUS_ROW).fg, LIGHT_RED);
  EXPECT_EQ(progress_cells(screen()), RED_SECOND_CELL_OF_HIGH_HALF);
  EXPECT_EQ(screen().cell(MARK_COLUMN, VERIFY_ROW).fg, LIGHT_RED);
  EXPECT_EQ(text_at(screen(), 1, 15, 29), std::string(29, ' '));
  expect_host_given_back(result);
}

// A low-half difference stops the program with its diagnostic; the second EC stays in flash
// mode, the host gets its keyboard back.
struct LowHalfCase {
  const char* name;
  uint32_t address;
  uint8_t written;
  uint8_t read;
  const char* diagnostic;
  uint8_t colour;  // light red before the first verify cell, white after it
};

class LowHalfDifferenceTest : public Zytburn2Test,
                              public ::testing::WithParamInterface<LowHalfCase> {};

TEST_P(LowHalfDifferenceTest, StopsWithTheDiagnosticAndLeavesTheSecondEcInFlashMode) {
  const LowHalfCase& c = GetParam();
  std::vector<uint8_t> image = make_image(IMAGE_64K);
  image[c.address] = c.written;
  machine_.ec2().faults().bad_reads.push_back({c.address, c.read, 1});

  const sim::RunResult result = run_with_image(image);

  EXPECT_TRUE(result.exited(4)) << result.reason;
  const std::string diagnostic = c.diagnostic;
  EXPECT_EQ(text_at(screen(), 5, 13, diagnostic.size() + 1), diagnostic + " ");
  EXPECT_EQ(screen().cell(5, 13).fg, c.colour);
  // No byte is read past the difference, no verify mark, flash mode not left.
  const std::string bytes_read = c.address == 0 ? " byte read" : " bytes read";
  EXPECT_EQ(count("EC2 " + std::to_string(c.address + 1) + bytes_read + " from EC2 flash"), 1u);
  // The trace says where and what.
  char verify[96];
  std::snprintf(verify, sizeof verify,
                "EC2 attempt 1: verify differs at 0x%06X: wrote %02X, read %02X; 1 byte differs",
                c.address, c.written, c.read);
  EXPECT_EQ(count(verify), 1u);
  EXPECT_EQ(screen().cell(MARK_COLUMN, VERIFY_ROW).ch, SMALL_DOT);
  EXPECT_EQ(count("EC2 frame EXIT_FLASH"), 0u);
  EXPECT_EQ(count("EC2 frame ERASE"), 1u);
  EXPECT_EQ(machine_.ec2().mode(), sim::Ec::Mode::Flash);
  EXPECT_EQ(count("KBC cmd 0xAE ENABLE_KEYBOARD"), 1u);
  expect_host_given_back(result);
}

INSTANTIATE_TEST_SUITE_P(
    Differences, LowHalfDifferenceTest,
    ::testing::Values(
        LowHalfCase{"FirstByte", 0, 0xA5, 0x00, "count  0,str1[k2]ffa5, str3[k2]00", LIGHT_RED},
        LowHalfCase{"SecondChunk", 5000, 0x12, 0x34, "count 904,str1[k2]12, str3[k2]34", WHITE},
        LowHalfCase{"LastByte", HIGH_HALF - 1, 0x7F, 0x80, "count 4095,str1[k2]7f, str3[k2]ff80",
                    WHITE}),
    case_name<LowHalfCase>);

TEST_F(FlashRunTest, LowHalfDifferenceKeepsTheProgrammingCellsOnScreen) {
  machine_.ec2().faults().bad_reads.push_back({0, static_cast<uint8_t>(image_[0] ^ 0xFF), 1});

  run_with_image(image_);

  EXPECT_EQ(progress_cells(screen()), std::string(70, 'Y') + "....");
  EXPECT_EQ(text_at(screen(), 57, 9, 8), "65536   ");
}

TEST_F(FlashRunTest, SecondEcBusyForLessThanFifteenSecondsCostsNoAttempt) {
  machine_.ec2().faults().stall_from_byte = 1000;
  machine_.ec2().faults().stall_us = 14'000'000;
  use_slow_bus();

  const sim::RunResult result = run_with_image(image_);

  EXPECT_TRUE(result.exited(0)) << result.reason;
  EXPECT_TRUE(flash_holds(image_));
  EXPECT_EQ(count("EC2 frame ERASE block 0"), 1u);
  EXPECT_EQ(count("EC2 65536 data bytes to EC2 flash 0x000000-0x00FFFF"), 1u);
}

// A read of the verify that ran out of its wait is a difference at its offset, whatever the port
// held: the low half stops there with the diagnostic. The image starts with bytes like the 0xFF
// a mute EC's port holds, which the verify would otherwise read on through.
TEST_F(Zytburn2Test, ReadThatRanOutInTheLowHalfStopsTheRunAtItsOffset) {
  std::vector<uint8_t> image = make_image(IMAGE_64K);
  std::fill(image.begin(), image.begin() + 0x100, uint8_t{0xFF});
  machine_.ec2().faults().mute = true;
  machine_.keys().push(KEY_Y);  // a mute EC names no project

  const sim::RunResult result = run_with_image(image);

  EXPECT_TRUE(result.exited(4)) << result.reason;
  EXPECT_EQ(text_at(screen(), 5, 13, 36), "count  0,str1[k2]ffff, str3[k2]ffff ");
  EXPECT_EQ(count("EC2 1 byte read from EC2 flash 0x000000-0x000000"), 1u);
  EXPECT_EQ(count("EC2 frame EXIT_FLASH"), 0u);
  EXPECT_EQ(machine_.ec2().mode(), sim::Ec::Mode::Flash);
  expect_host_given_back(result);
}

// A second EC that stops answering or taking bytes: the run ends, it does not hang.
struct DeadEcCase {
  const char* name;
  bool mute;
  bool stalls;  // stops taking bytes for ever after the first image byte
};

class DeadSecondEcTest : public Zytburn2Test, public ::testing::WithParamInterface<DeadEcCase> {
 protected:
  DeadSecondEcTest() { use_slow_bus(); }
};

TEST_P(DeadSecondEcTest, RunEndsWithFailureAndTheHostGivenBack) {
  sim::EcFaults& faults = machine_.ec2().faults();
  faults.mute = GetParam().mute;
  if (GetParam().stalls) {
    faults.stall_from_byte = 1;
    faults.stall_us = UINT64_MAX;
  }
  // A mute EC names no project, so the image's project is asked about.
  if (GetParam().mute) machine_.keys().push(KEY_Y);

  const sim::RunResult result = run_with_image(make_image(IMAGE_64K));

  EXPECT_TRUE(result.exited(4)) << sim::run_kind_name(result.kind) << " " << result.reason;
  if (GetParam().stalls) {
    // Nothing more is sent once the timed write gives up.
    std::vector<std::string> data;
    for (const std::string& event : events("EC2 ")) {
      if (event.find(" data byte") != std::string::npos) data.push_back(event);
    }
    EXPECT_THAT(data, ElementsAre(StartsWith("EC2 1 data byte to EC2 flash 0x000000-0x000000")));
    EXPECT_EQ(count("EC2 frame ERASE block 0"), 11u);
    EXPECT_EQ(status_line(screen()), padded_status("Flash Error !"));
  }
  expect_host_given_back(result);
}

INSTANTIATE_TEST_SUITE_P(Faults, DeadSecondEcTest,
                         ::testing::Values(DeadEcCase{"Mute", true, false},
                                           DeadEcCase{"Stalled", false, true},
                                           DeadEcCase{"MuteAndStalled", true, true}),
                         case_name<DeadEcCase>);

}  // namespace
}  // namespace zyt2test
