// Whole flash runs of ZYTBURNR that succeed: what reaches the EC and in which order, what the
// screen shows while and after flashing, and the state the machine is left in.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "zytburnr_fixture.h"

namespace zytburnr_test {
namespace {

using zytburnr_test::PrintTo;  // found by argument lookup for the cases below

const std::string SHUTDOWN_NOTICE =
    "In current system, Please kindly Waitting for 3 seconds to shutdown";

std::string countdown(int seconds) {
  return "Down count to shutdown,  Waitting (" + std::to_string(seconds) + ") second(s) .....";
}

// The progress row with its frame and all 74 cells filled.
const std::string FULL_ROW =
    std::string(1, char(FRAME_BAR)) + std::string(74, char(CELL)) + std::string(1, char(FRAME_BAR));

class ZytburnrFlash : public ZytburnrTest {};

TEST_F(ZytburnrFlash, Flashes64KImageShowsItsFieldsAndShutsDown) {
  const std::vector<uint8_t> image = put_image();
  record();
  watch();

  const sim::RunResult result = run({"rom.bin"});

  EXPECT_TRUE(result.exited(DONE)) << result.reason;
  expect_nothing_left(result);
  EXPECT_TRUE(flash_holds(image));
  EXPECT_EQ(flash_events(), (std::vector<std::string>{
                                "EC1 cmd 0xDC ENTER_FLASH",
                                "EC1 frame ERASE block 0",
                                "EC1 frame PROGRAM block 0 instruction 0x02 address 0x000000",
                                "EC1 65536 data bytes to EC1 flash 0x000000-0x00FFFF",
                                "EC1 frame READ block 0",
                                "EC1 65536 bytes read from EC1 flash 0x000000-0x00FFFF",
                                "EC1 frame EXIT_FLASH",
                                "EC1 cmd 0x95 SHUTDOWN",
                            }));

  // The info page, all in yellow.
  struct Field {
    int column;
    int row;
    std::string text;
  };
  for (const Field& field : std::vector<Field>{{16, 4, "rom.bin"},
                                               {57, 4, "ZY1400"},
                                               {16, 5, checksum_text(image)},
                                               {57, 5, "1.02.05"},
                                               {56, 6, "1.23"},
                                               {17, 7, "*"},
                                               {17, 8, "*"},
                                               {17, 9, "*"},
                                               {57, 9, "65536   "}}) {
    SCOPED_TRACE("field at (" + std::to_string(field.column) + ", " + std::to_string(field.row) +
                 ")");
    EXPECT_EQ(text_at(field.column, field.row, static_cast<int>(field.text.size())), field.text);
    EXPECT_EQ(cell(field.column, field.row).fg, YELLOW);
  }
  for (int row = 7; row <= 9; ++row)
    EXPECT_EQ(cell(18, row).ch, DOT) << "row " << row;

  // 74 yellow cells while programming, 74 white ones over them while verifying.
  const std::vector<const Phase*> programming = phases_of("Program....");
  ASSERT_EQ(programming.size(), 1u);
  EXPECT_EQ(text_of(programming[0]->last(), 3, 11, 76), FULL_ROW);
  EXPECT_EQ(text_at(3, 11, 76), FULL_ROW);
  for (int column = 4; column <= 77; ++column) {
    EXPECT_EQ(cell_of(programming[0]->last(), column, 11).fg, YELLOW) << "column " << column;
    EXPECT_EQ(cell(column, 11).fg, WHITE) << "column " << column;
  }

  EXPECT_EQ(statuses(),
            (std::vector<std::string>{"Program....", "Verify....", "Flash Completely !"}));
  EXPECT_EQ(cell(4, 13).fg, YELLOW);
  EXPECT_EQ(text_at(1, 15, 32), "System will auto shutdown...... ");
  EXPECT_EQ(cell(1, 15).bg, 0);
  EXPECT_EQ(notices(), (std::vector<std::string>{countdown(5), countdown(4), countdown(3),
                                                 countdown(2), countdown(1), SHUTDOWN_NOTICE}));
  EXPECT_EQ(machine().power().state(), sim::PowerState::ShutdownPending);

  // Left as found, but for the mouse.
  EXPECT_EQ(machine().ec1().mode(), sim::Ec::Mode::Normal);
  EXPECT_TRUE(machine().kbc().keyboard_interface_enabled());
  EXPECT_TRUE(machine().kbc().keyboard_scanning());
  EXPECT_FALSE(machine().pic().keyboard_masked());
  EXPECT_TRUE(machine().pic().mouse_masked());
  EXPECT_TRUE(machine().console().cursor_visible());
  EXPECT_EQ(machine().console().foreground(), GREY);
  EXPECT_EQ(machine().console().background(), 0);
}

// How the image goes over the wire in each size mode, with and without the signature area
// programmed last, and how the progress meter copes.
struct LayoutCase {
  const char* name;
  uint32_t size;
  std::vector<std::string> options;
  std::vector<std::string> wire;    // the events between the erase and leaving flash mode
  std::vector<uint32_t> stretches;  // the bytes sent after each start of the meter, in order
  uint32_t cells;                   // progress cells drawn while programming
  std::string count;                // the Flash Bytes field at the end
};

// The counts the Flash Bytes field shows while programming, one at each cell: a cell falls on
// the first byte of every stretch and then on every (length / 74 + 1)-th byte; the count never
// passes the image length.
std::vector<uint32_t> counts_at_cells(const LayoutCase& c) {
  const uint32_t step = c.size / 74 + 1;
  std::vector<uint32_t> counts;
  uint32_t before = 0;
  for (uint32_t stretch : c.stretches) {
    for (uint32_t offset = 0; offset < stretch; offset += step)
      counts.push_back(std::min(before + offset + 1, c.size));
    before += stretch;
  }
  return counts;
}

// The number the Flash Bytes field starts with, if any.
std::optional<uint32_t> count_shown(const Screen& screen) {
  const std::string field = text_of(screen, 57, 9, 8);
  const size_t digits = field.find_first_not_of("0123456789");
  if (digits == 0) return std::nullopt;
  return static_cast<uint32_t>(std::stoul(field.substr(0, digits)));
}

const std::string PROGRAM_BLOCK_0 = "EC1 frame PROGRAM block 0 instruction 0x02 address 0x000000";
const std::string PROGRAM_BLOCK_0_AFTER_SIGNATURE =
    "EC1 frame PROGRAM block 0 instruction 0x02 address 0x000400";
const std::string PROGRAM_BLOCK_1 = "EC1 frame PROGRAM block 1 instruction 0x02 address 0x010000";
const std::string BLOCK_0_DATA = "EC1 65536 data bytes to EC1 flash 0x000000-0x00FFFF";
const std::string BLOCK_0_DATA_AFTER_SIGNATURE =
    "EC1 64512 data bytes to EC1 flash 0x000400-0x00FFFF";
const std::string BLOCK_1_DATA = "EC1 65536 data bytes to EC1 flash 0x010000-0x01FFFF";
const std::string SIGNATURE = "EC1 frame PROGRAM_SIGNATURE";
const std::string SIGNATURE_DATA = "EC1 1024 data bytes to EC1 flash 0x000000-0x0003FF";
const std::string READ_BLOCK_0 = "EC1 frame READ block 0";
const std::string BLOCK_0_READ = "EC1 65536 bytes read from EC1 flash 0x000000-0x00FFFF";
const std::string READ_BLOCK_1 = "EC1 frame READ block 1";
const std::string BLOCK_1_READ = "EC1 65536 bytes read from EC1 flash 0x010000-0x01FFFF";

const LayoutCase LAYOUT_CASES[] = {
    {"Image64K",
     KIB64,
     {},
     {PROGRAM_BLOCK_0, BLOCK_0_DATA, READ_BLOCK_0, BLOCK_0_READ},
     {32768, 32768},
     74,
     "65536   "},
    {"SignatureLast",
     KIB64,
     {"/m"},
     {PROGRAM_BLOCK_0_AFTER_SIGNATURE, BLOCK_0_DATA_AFTER_SIGNATURE, SIGNATURE, SIGNATURE_DATA,
      READ_BLOCK_0, BLOCK_0_READ},
     {31744, 32768, 1024},
     75,
     "65536   "},
    {"Image128K",
     KIB128,
     {"/f2"},
     {PROGRAM_BLOCK_0, BLOCK_0_DATA, PROGRAM_BLOCK_1, BLOCK_1_DATA, READ_BLOCK_0, BLOCK_0_READ,
      READ_BLOCK_1, BLOCK_1_READ},
     {32768, 32768, 32768, 32768},
     76,
     "131072  "},
    {"Image128KSignatureLast",
     KIB128,
     {"/f2", "/m"},
     {PROGRAM_BLOCK_0_AFTER_SIGNATURE, BLOCK_0_DATA_AFTER_SIGNATURE, PROGRAM_BLOCK_1, BLOCK_1_DATA,
      SIGNATURE, SIGNATURE_DATA, READ_BLOCK_0, BLOCK_0_READ, READ_BLOCK_1, BLOCK_1_READ},
     {31744, 32768, 32768, 32768, 1024},
     76,
     "131072  "},
    // All 65536 bytes are sent, but the count stops at the image length.
    {"ShortImage",
     40000,
     {},
     {PROGRAM_BLOCK_0, BLOCK_0_DATA, READ_BLOCK_0, BLOCK_0_READ},
     {32768, 32768},
     122,
     "40000   "},
};

class ZytburnrFlashLayout : public ZytburnrTest,
                            public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ZytburnrFlashLayout, SendsTheImageInOrderAndFlashHoldsIt) {
  const LayoutCase& c = GetParam();
  const std::vector<uint8_t> image = put_image({.size = c.size});
  record();
  watch(100);  // finer than the 138 bytes that follow the last cell with /m
  std::vector<std::string> args{"rom.bin"};
  args.insert(args.end(), c.options.begin(), c.options.end());

  const sim::RunResult result = run(args);

  EXPECT_TRUE(result.exited(DONE)) << result.reason;
  EXPECT_TRUE(flash_holds(image));
  std::vector<std::string> expected{"EC1 cmd 0xDC ENTER_FLASH", "EC1 frame ERASE block 0"};
  expected.insert(expected.end(), c.wire.begin(), c.wire.end());
  expected.insert(expected.end(), {"EC1 frame EXIT_FLASH", "EC1 cmd 0x95 SHUTDOWN"});
  EXPECT_EQ(flash_events(), expected);

  EXPECT_EQ(text_at(16, 5, 4), checksum_text(image));
  EXPECT_EQ(text_at(57, 9, 8), c.count);
  EXPECT_EQ(text_at(3, 11, 76), FULL_ROW);
  EXPECT_EQ(statuses(),
            (std::vector<std::string>{"Program....", "Verify....", "Flash Completely !"}));
  // The count at every cell, then the total, as the field shows them until verifying starts.
  const std::vector<uint32_t> at_cells = counts_at_cells(c);
  EXPECT_EQ(at_cells.size(), c.cells);
  std::vector<uint32_t> expected_counts;
  for (uint32_t count : at_cells)
    if (expected_counts.empty() || expected_counts.back() != count)
      expected_counts.push_back(count);
  if (expected_counts.back() != c.size) expected_counts.push_back(c.size);
  std::vector<uint32_t> shown;
  for (const Phase& phase : phases()) {
    for (const Screen& seen : phase.screens) {
      const std::optional<uint32_t> count = count_shown(seen);
      if (count && (shown.empty() || shown.back() != *count)) shown.push_back(*count);
    }
    if (phase.status == "Verify....") break;
  }
  EXPECT_EQ(shown, expected_counts);
  // Cells beyond the 74th land on column 77 again, never on the frame.
  for (const Phase& phase : phases()) {
    for (const Screen& seen : phase.screens) {
      ASSERT_EQ(cell_of(seen, 3, 11).ch, FRAME_BAR) << "during " << phase.status;
      ASSERT_EQ(cell_of(seen, 78, 11).ch, FRAME_BAR) << "during " << phase.status;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Zytburnr, ZytburnrFlashLayout, ::testing::ValuesIn(LAYOUT_CASES),
                         CaseName());

// The auto-load options patch the image in memory: the flash gets the patched bytes, the file
// and its checksum stay as they were.
struct AutoloadCase {
  const char* name;
  std::vector<std::string> options;
  uint32_t size;
  std::string message;  // at (16, 6)
  uint8_t first;        // byte 0x202 in the flash
  uint8_t second;       // byte 0x208 in the flash
};

constexpr uint32_t SIGNATURE_AT = 0x200;  // A5 A5 00 85, second patch byte at 0x208 holds 0x11

const AutoloadCase AUTOLOAD_CASES[] = {
    {"NoOption", {}, KIB64, "", 0x00, 0x11},
    {"Disable", {"/ad"}, KIB64, "AutoLoad Disable", 0x94, 0x00},
    {"On64K", {"/an"}, KIB64, "AutoLoad On", 0x94, 0x3F},
    {"On128K", {"/an", "/f2"}, KIB128, "AutoLoad On", 0x94, 0x7F},
    {"Off", {"/af"}, KIB64, "AutoLoad Off", 0xB5, 0xAA},
};

class ZytburnrAutoload : public ZytburnrTest, public ::testing::WithParamInterface<AutoloadCase> {};

TEST_P(ZytburnrAutoload, PatchesTheFlashedImageNotTheChecksum) {
  const AutoloadCase& c = GetParam();
  std::vector<uint8_t> image = make_image({.size = c.size});
  const uint8_t signature[] = {0xA5, 0xA5, 0x00, 0x85, 0x01, 0x02, 0x03, 0x04, 0x11};
  std::copy(std::begin(signature), std::end(signature), image.begin() + SIGNATURE_AT);
  write_file("rom.bin", image);
  std::vector<std::string> args{"rom.bin"};
  args.insert(args.end(), c.options.begin(), c.options.end());

  const sim::RunResult result = run(args);

  EXPECT_TRUE(result.exited(DONE)) << result.reason;
  EXPECT_EQ(status(), "Flash Completely !");
  EXPECT_EQ(text_at(16, 5, 4), checksum_text(image));
  EXPECT_EQ(rtrim(text_at(16, 6, 25)), c.message);
  if (!c.message.empty()) {
    EXPECT_EQ(cell(16, 6).fg, YELLOW);
  }
  std::vector<uint8_t> patched = image;
  patched[SIGNATURE_AT + 2] = c.first;
  patched[SIGNATURE_AT + 8] = c.second;
  EXPECT_TRUE(flash_holds(patched));
  EXPECT_EQ(read_file("rom.bin"), image);
}

INSTANTIATE_TEST_SUITE_P(Zytburnr, ZytburnrAutoload, ::testing::ValuesIn(AUTOLOAD_CASES),
                         CaseName());

}  // namespace
}  // namespace zytburnr_test
