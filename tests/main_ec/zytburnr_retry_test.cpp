// Attempts that fail: a verify difference, a flash that never takes the image, and an EC that
// stops taking bytes. Each failure is followed by an erase and a new attempt, at most 11 in all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zytburnr_fixture.h"

namespace zytburnr_test {
namespace {

const std::string ENTER = "EC1 cmd 0xDC ENTER_FLASH";
const std::string ERASE = "EC1 frame ERASE block 0";
const std::string PROGRAM = "EC1 frame PROGRAM block 0 instruction 0x02 address 0x000000";
const std::string DATA = "EC1 65536 data bytes to EC1 flash 0x000000-0x00FFFF";
const std::string READ = "EC1 frame READ block 0";
const std::string READ_DATA = "EC1 65536 bytes read from EC1 flash 0x000000-0x00FFFF";
const std::string EXIT = "EC1 frame EXIT_FLASH";
const std::string SHUTDOWN = "EC1 cmd 0x95 SHUTDOWN";

// What the trace says after a verify that read one byte wrong.
std::string difference(int attempt, uint32_t address, uint8_t wrote, uint8_t read) {
  char text[96];
  std::snprintf(text, sizeof text,
                "EC1 attempt %d: verify differs at 0x%06X: wrote %02X, read %02X; 1 byte differs",
                attempt, address, wrote, read);
  return text;
}

// The events of `attempts` complete attempts, each after its erase, then the end of flash mode;
// the first `failed` of them read back `read` for `wrote` at `address`.
struct Failure {
  int failed;
  uint32_t address;
  uint8_t wrote;
  uint8_t read;
};
std::vector<std::string> attempts_on_wire(int attempts, bool erase_after_last,
                                          const Failure& failure) {
  std::vector<std::string> events{ENTER};
  for (int i = 0; i < attempts; ++i) {
    events.insert(events.end(), {ERASE, PROGRAM, DATA, READ, READ_DATA});
    if (i < failure.failed) {
      events.push_back(difference(i + 1, failure.address, failure.wrote, failure.read));
    }
  }
  if (erase_after_last) events.push_back(ERASE);
  events.insert(events.end(), {EXIT, SHUTDOWN});
  return events;
}

std::vector<std::string> repeated(const std::vector<std::string>& texts, int times) {
  std::vector<std::string> out;
  for (int i = 0; i < times; ++i)
    out.insert(out.end(), texts.begin(), texts.end());
  return out;
}

class ZytburnrRetry : public ZytburnrTest {};

TEST_F(ZytburnrRetry, SucceedsOnTheThirdAttemptAfterTwoReflashes) {
  const std::vector<uint8_t> image = put_image();
  // Offset 7232 of half 1: after the cell drawn at offset 7088, so the cell at 7974 turns red.
  constexpr uint32_t ADDRESS = 40000;
  constexpr int RED_COLUMN = 4 + 37 + 9;
  machine().ec1().faults().bad_reads.push_back(
      {ADDRESS, static_cast<uint8_t>(image[ADDRESS] ^ 0x40), 2});
  record();
  watch();

  const sim::RunResult result = run({"rom.bin"});

  EXPECT_TRUE(result.exited(DONE)) << result.reason;
  EXPECT_TRUE(flash_holds(image));
  EXPECT_EQ(flash_events(), attempts_on_wire(3, false,
                                             {2, ADDRESS, image[ADDRESS],
                                              static_cast<uint8_t>(image[ADDRESS] ^ 0x40)}));
  std::vector<std::string> expected = repeated({"Program....", "Verify....", "ReFlash...."}, 2);
  expected.insert(expected.end(), {"Program....", "Verify....", "Flash Completely !"});
  EXPECT_EQ(statuses(), expected);

  // After a failed verify: one red cell where the difference lies, the mark in light red.
  const std::vector<const Phase*> reflashes = phases_of("ReFlash....");
  ASSERT_EQ(reflashes.size(), 2u);
  const Screen& failed = reflashes[0]->first();
  for (int column = 4; column <= 77; ++column) {
    EXPECT_EQ(cell_of(failed, column, 11).ch, CELL) << "column " << column;
    EXPECT_EQ(cell_of(failed, column, 11).fg, column == RED_COLUMN ? RED : WHITE)
        << "column " << column;
  }
  EXPECT_EQ(cell_of(failed, 17, 9).ch, '*');
  EXPECT_EQ(cell_of(failed, 17, 9).fg, LIGHT_RED);
  EXPECT_EQ(cell(17, 9).fg, YELLOW);
  EXPECT_EQ(cell(RED_COLUMN, 11).fg, WHITE);

  // Each attempt counts its bytes from 0 again: the count after the second cell shows.
  const std::vector<const Phase*> programming = phases_of("Program....");
  ASSERT_EQ(programming.size(), 3u);
  for (const Phase* phase : programming) {
    int after_second_cell = 0;
    for (const Screen& seen : phase->screens)
      if (text_of(seen, 57, 9, 3) == "887") ++after_second_cell;
    EXPECT_GT(after_second_cell, 0);
  }
  EXPECT_EQ(text_at(57, 9, 8), "65536   ");
}

TEST_F(ZytburnrRetry, GivesUpAfterElevenAttemptsAndLeavesTheFlashErased) {
  const std::vector<uint8_t> image = put_image();
  constexpr uint32_t ADDRESS = 0x1234;
  ASSERT_NE(image[ADDRESS], 0xFF);
  machine().ec1().faults().stuck.push_back({ADDRESS, 0xFF});
  record();
  watch();

  const sim::RunResult result = run({"rom.bin"});

  EXPECT_TRUE(result.exited(EC_FAILED)) << result.reason;
  expect_nothing_left(result);
  // 11 attempts, 12 erases: the last failure is followed by an erase too.
  EXPECT_EQ(flash_events(), attempts_on_wire(11, true, {11, ADDRESS, image[ADDRESS], 0x00}));
  std::vector<uint8_t> erased(ADDRESS + 1, 0xFF);
  erased[ADDRESS] = 0x00;  // the stuck bits read as 0
  EXPECT_TRUE(flash_holds(erased));

  std::vector<std::string> expected = repeated({"Program....", "Verify....", "ReFlash...."}, 11);
  expected.push_back("Flash Error !");
  EXPECT_EQ(statuses(), expected);
  EXPECT_EQ(cell(4, 13).fg, LIGHT_RED);
  EXPECT_EQ(cell(17, 9).fg, LIGHT_RED);
  // No power message, and the countdown in light red on the frame's blue.
  EXPECT_EQ(rtrim(text_at(1, 15, 80)), "");
  EXPECT_EQ(notices().size(), 6u);
  EXPECT_EQ(notices().back(),
            "In current system, Please kindly Waitting for 3 seconds to shutdown");
  EXPECT_EQ(cell(1, 16).fg, LIGHT_RED);
  EXPECT_EQ(cell(1, 16).bg, BLUE);
  EXPECT_EQ(machine().power().state(), sim::PowerState::ShutdownPending);
  EXPECT_EQ(machine().ec1().mode(), sim::Ec::Mode::Normal);
  EXPECT_TRUE(machine().kbc().keyboard_interface_enabled());
  EXPECT_FALSE(machine().pic().keyboard_masked());
}

TEST_F(ZytburnrRetry, AnEcStalledForMoreThan15SecondsEndsTheAttemptUnverified) {
  const std::vector<uint8_t> image = put_image();
  // The last byte of half 0 stays in the EC's input buffer for a little over 16 s: the next
  // byte is given up after more than 15 s by the calendar clock, and the EC takes bytes again
  // during the pause before the retry.
  machine().ec1().faults().stall_from_byte = 32768;
  machine().ec1().faults().stall_us = 16'100'000;
  record();
  watch();

  const sim::RunResult result = run({"rom.bin"});

  EXPECT_TRUE(result.exited(DONE)) << result.reason;
  EXPECT_TRUE(flash_holds(image));
  EXPECT_EQ(flash_events(),
            (std::vector<std::string>{ENTER, ERASE, PROGRAM,
                                      "EC1 32768 data bytes to EC1 flash 0x000000-0x007FFF", ERASE,
                                      PROGRAM, DATA, READ, READ_DATA, EXIT, SHUTDOWN}));
  EXPECT_EQ(statuses(), (std::vector<std::string>{"Program....", "ReFlash....", "Program....",
                                                  "Verify....", "Flash Completely !"}));
  // The stalled attempt: the cells of half 0 stay yellow, nothing more is drawn, no mark.
  const Phase* stalled = phases_of("Program....").front();
  for (int column = 4; column <= 77; ++column) {
    EXPECT_EQ(cell_of(stalled->last(), column, 11).ch, column <= 40 ? CELL : EMPTY_CELL)
        << "column " << column;
  }
  EXPECT_EQ(cell_of(stalled->last(), 40, 11).fg, YELLOW);
  EXPECT_EQ(cell_of(stalled->last(), 17, 9).ch, DOT);
}

TEST_F(ZytburnrRetry, AnEcThatGivesNoByteToVerifyEndsTheAttemptAtTheFirstRead) {
  const std::vector<uint8_t> image = put_image();
  // The last image byte keeps the EC busy for 100 ms: the read frame is written over while it
  // waits, so the EC has no byte for the verify to read.
  machine().ec1().faults().stall_from_byte = KIB64;
  machine().ec1().faults().stall_us = 100'000;
  record();
  watch();

  const sim::RunResult result = run({"rom.bin"});

  EXPECT_TRUE(result.exited(DONE)) << result.reason;
  EXPECT_TRUE(flash_holds(image));
  // One read runs out of its wait and ends the attempt; the next one flashes the image.
  EXPECT_THAT(
      flash_events(),
      ::testing::ElementsAre(
          ENTER, ERASE, PROGRAM, DATA, READ, "EC1 1 byte read from EC1 flash 0x000000-0x000000",
          ERASE, PROGRAM, DATA, ::testing::StartsWith("EC1 attempt 1: verify differs at 0x000000:"),
          READ, READ_DATA, EXIT, SHUTDOWN));
  EXPECT_EQ(statuses(),
            (std::vector<std::string>{"Program....", "Verify....", "ReFlash....", "Program....",
                                      "Verify....", "Flash Completely !"}));
  const Phase* failed = phases_of("ReFlash....").front();
  EXPECT_EQ(cell_of(failed->first(), 17, 9).fg, LIGHT_RED);
}

}  // namespace
}  // namespace zytburnr_test
