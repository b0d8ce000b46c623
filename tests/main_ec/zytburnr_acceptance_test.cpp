// Everything ZYTBURNR decides before flash mode: the command line, the AC adapter, the image
// file, its size and tags, the Y/N questions and the memory for the image. A refusal leaves the
// EC as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "zytburnr_fixture.h"

namespace zytburnr_test {
namespace {

using zytburnr_test::PrintTo;  // found by argument lookup for the cases below

const std::string CHIP_PROMPT =
    "The Chip id of ROM file is different with system. Continue(Y/N)? n";
const std::string PROJECT_PROMPT =
    "The project name of ROM file is different with system. Continue(Y/N)? n";
const std::string NOT_CORRECT = "ROM file is not correct !";
const std::string NO_MEMORY = "Not enough memory to hold the image !";

// A run that ends before anything is drawn or masked.
class ZytburnrEarlyExit : public ZytburnrTest {
 protected:
  // The interrupt masks are noted before the run so expect_nothing_masked can compare the state
  // afterwards.
  void SetUp() override {
    record();
    master_mask_ = machine().pic().master_mask();
    slave_mask_ = machine().pic().slave_mask();
  }
  void expect_nothing_masked() {
    EXPECT_EQ(machine().pic().master_mask(), master_mask_);
    EXPECT_EQ(machine().pic().slave_mask(), slave_mask_);
    EXPECT_TRUE(machine().console().cursor_visible());
  }

 private:
  uint8_t master_mask_ = 0;
  uint8_t slave_mask_ = 0;
};

TEST_F(ZytburnrEarlyExit, NoArgumentShowsTheUsageBoxAndTouchesNothing) {
  const sim::RunResult result = run({});

  EXPECT_TRUE(result.exited(DONE)) << result.reason;
  // The usage box is checked by text at fixed positions: column 4 of row 6 and column 10 of row 8.
  EXPECT_EQ(text_at(4, 6, 24), "USAGE : ZYTBURNR romfile");
  EXPECT_EQ(text_at(10, 8, 35), "romfile - Specify the file to flash");
  EXPECT_EQ(machine().console().cursor_column(), 1);
  EXPECT_EQ(machine().console().cursor_row(), 12);
  // No EC events at all: with no argument the program ends before it talks to the EC.
  EXPECT_EQ(events(), std::vector<std::string>{});
  expect_nothing_masked();
}

TEST_F(ZytburnrEarlyExit, HelpOptionListsTheOptionsAndEndsWithStatus1) {
  put_image();

  // "/x" comes after "/ah", so the run shows help and does not report a rejection.
  const sim::RunResult result = run({"rom.bin", "/k", "/ah", "/x"});

  EXPECT_TRUE(result.exited(HELP)) << result.reason;
  bool listed = false;
  // The help line can land on any row, so all 25 rows are searched.
  for (int row = 1; row <= 25; ++row)
    listed = listed || rtrim(text_at(1, row, 80)) == "        /ah -> Help";
  EXPECT_TRUE(listed);
  EXPECT_EQ(events(), std::vector<std::string>{});
  expect_nothing_masked();
}

TEST_F(ZytburnrEarlyExit, RejectedOptionAsksToCheckTheParametersBeforeTheAcTest) {
  put_image();

  const sim::RunResult result = run({"rom.bin", "/x"});

  // Ends with BAD_COMMAND and no EC traffic: the rejection comes before the AC adapter is checked.
  EXPECT_TRUE(result.exited(BAD_COMMAND)) << result.reason;
  EXPECT_EQ(rtrim(text_at(1, 16, 80)), "Please kindly to check your parameter.");
  EXPECT_EQ(cell(1, 16).fg, GREY);
  EXPECT_EQ(cell(1, 16).bg, 0);
  EXPECT_EQ(events(), std::vector<std::string>{});
  expect_nothing_masked();
}

// Bit 0 of EC RAM 0x10 tells whether the AC adapter is in; /k does not ask.
struct AcCase {
  const char* name;
  uint8_t power_status;
  std::vector<std::string> options;
  // Whether the run reads EC RAM 0x10 at all.
  bool asked;
  // Whether the run continues to a completed flash.
  bool goes_on;
};

// Only bit 0 counts: 0xFF has it set and counts as present, while 0xFE has it clear and counts as
// absent despite its other set bits.
const AcCase AC_CASES[] = {
    {"Present", 0x01, {}, true, true},
    {"PresentAllBitsSet", 0xFF, {}, true, true},
    {"Absent", 0x00, {}, true, false},
    {"AbsentOtherBitsSet", 0xFE, {}, true, false},
    {"AbsentButSkipped", 0x00, {"/k"}, false, true},
};

class ZytburnrAcAdapter : public ZytburnrEarlyExit, public ::testing::WithParamInterface<AcCase> {};

TEST_P(ZytburnrAcAdapter, FlashesOnlyOnAcPower) {
  const AcCase& c = GetParam();
  const std::vector<uint8_t> image = put_image();
  const std::vector<uint8_t> flash = fill_flash();
  machine().ec1().set_ram(0x10, c.power_status);
  std::vector<std::string> args{"rom.bin"};
  args.insert(args.end(), c.options.begin(), c.options.end());

  const sim::RunResult result = run(args);

  // Counts reads of address 0x10: one when the adapter is checked, none with /k.
  const std::vector<std::string> reads = events_starting("EC1 1 data byte: <0x10>");
  EXPECT_EQ(reads.size(), c.asked ? 1u : 0u);
  if (c.goes_on) {
    EXPECT_TRUE(result.exited(DONE)) << result.reason;
    EXPECT_TRUE(flash_holds(image));
  } else {
    EXPECT_TRUE(result.exited(REFUSED)) << result.reason;
    // Printed where the cleared screen left the cursor, on the last row, which then scrolls.
    EXPECT_EQ(rtrim(text_at(1, 24, 80)),
              "Not found the AC adapter,insert the AC adapter please. Then try again.");
    EXPECT_EQ(cell(1, 24).fg, GREY);
    EXPECT_EQ(cell(1, 24).bg, 0);
    char answer[32];
    // Builds the expected answer event from the status byte, for example 0xFE gives "EC1 1 byte
    // read: <0xFE>".
    std::snprintf(answer, sizeof answer, "EC1 1 byte read: <0x%02X>", c.power_status);
    // A refused run makes exactly these three EC events: the read command, the address and the
    // answer.
    EXPECT_EQ(events(), (std::vector<std::string>{"EC1 cmd 0x80 READ_RAM",
                                                  "EC1 1 data byte: <0x10>", answer}));
    EXPECT_EQ(machine().ec1().flash(), flash);
    expect_nothing_masked();
  }
}

INSTANTIATE_TEST_SUITE_P(Zytburnr, ZytburnrAcAdapter, ::testing::ValuesIn(AC_CASES), CaseName());

// After a refusal the EC has not been touched, and the common finish has put the keyboard,
// the keyboard interrupt, the colours and the cursor back.
class ZytburnrAcceptance : public ZytburnrTest {
 protected:
  void SetUp() override {
    // Fills the flash before recording starts, so the fill adds no events and flash_before_ holds
    // the contents to compare after the run.
    flash_before_ = fill_flash();
    record();
  }

  void expect_refused_with_ec_untouched(const sim::RunResult& result) {
    EXPECT_TRUE(result.exited(REFUSED)) << result.reason;
    expect_nothing_left(result);
    EXPECT_FALSE(entered_flash_mode());
    EXPECT_EQ(machine().ec1().flash(), flash_before_);
    EXPECT_EQ(machine().ec1().mode(), sim::Ec::Mode::Normal);
    EXPECT_EQ(events_starting("KBC cmd"), std::vector<std::string>{});
    // The only keyboard traffic allowed is this one byte sent to the keyboard, and no controller
    // commands at all.
    EXPECT_EQ(events_starting("KBC data"), std::vector<std::string>{"KBC data 0xF4 to keyboard"});
    EXPECT_FALSE(machine().pic().keyboard_masked());
    EXPECT_TRUE(machine().pic().mouse_masked());
    EXPECT_TRUE(machine().console().cursor_visible());
    EXPECT_EQ(machine().console().foreground(), GREY);
    EXPECT_EQ(machine().console().background(), 0);
  }

  // The info page is up (rather than the logo page) when row 9 names the verify row.
  bool info_page_shown() { return text_at(4, 9, 12) == "Verify  Data"; }

 private:
  std::vector<uint8_t> flash_before_;
};

struct RefusalCase {
  const char* name;
  std::optional<ImageRecipe> image;
  std::vector<std::string> args;
  // Memory requests are counted from 1. A nonzero value makes that single request fail.
  uint64_t failed_memory_request;  // 0: none
  std::string message;
  bool info_page;
};

// The size must be at most 64K normally, and exactly 128K with /f2, so 65535 and 131073 are both
// refused in 128K mode. NoScanBuffer fails before the info page is drawn.
const RefusalCase REFUSAL_CASES[] = {
    {"MissingFile", std::nullopt, {"missing.bin"}, 0, "Can not open file !", false},
    {"Over64K",
     ImageRecipe{.size = KIB64 + 1},
     {"rom.bin"},
     0,
     "The ROM file size is over 64K.",
     true},
    {"Under64KIn128KMode",
     ImageRecipe{.size = KIB64 - 1},
     {"rom.bin", "/f2"},
     0,
     "The ROM file size is 65535,it's wrong,check your file, please.",
     true},
    {"Over128KIn128KMode",
     ImageRecipe{.size = KIB128 + 1},
     {"rom.bin", "/f2"},
     0,
     "The ROM file size is 131073,it's wrong,check your file, please.",
     true},
    // No project prompt either, although the project differs.
    {"NoVersionTag",
     ImageRecipe{.version = std::nullopt, .project = "OTHER"},
     {"rom.bin"},
     0,
     NOT_CORRECT,
     true},
    {"NoScanBuffer", ImageRecipe{}, {"rom.bin"}, 1, NOT_CORRECT, false},
    // The halves come in order: image 0, 1 (2, 3), then read-back 0, 1 (2, 3).
    {"NoFirstImageHalf", ImageRecipe{}, {"rom.bin"}, 2, NO_MEMORY, true},
    {"NoLastReadBackHalf", ImageRecipe{}, {"rom.bin"}, 5, NO_MEMORY, true},
    {"NoLastReadBackHalfIn128KMode",
     ImageRecipe{.size = KIB128},
     {"rom.bin", "/f2"},
     9,
     NO_MEMORY,
     true},
};

class ZytburnrRefusal : public ZytburnrAcceptance,
                        public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ZytburnrRefusal, RefusesWithItsMessageAndLeavesTheEcAlone) {
  const RefusalCase& c = GetParam();
  if (c.image) put_image(*c.image);
  machine().memory().fail_request(c.failed_memory_request);

  const sim::RunResult result = run(c.args);

  expect_refused_with_ec_untouched(result);
  EXPECT_EQ(status(), c.message);
  // Refusal messages appear on the status line at column 4 of row 13, in light red here.
  EXPECT_EQ(cell(4, 13).fg, LIGHT_RED);
  EXPECT_EQ(info_page_shown(), c.info_page);
}

INSTANTIATE_TEST_SUITE_P(Zytburnr, ZytburnrRefusal, ::testing::ValuesIn(REFUSAL_CASES), CaseName());

TEST_F(ZytburnrAcceptance, ScanBufferIsGivenBackBeforeTheHalvesAreTaken) {
  put_image({.size = KIB128});

  const sim::RunResult result = run({"rom.bin", "/f2", "/e"});

  EXPECT_TRUE(result.exited(DONE)) << result.reason;
  // The scan buffer is given back before eight halves of 32 KiB are taken.
  EXPECT_EQ(machine().memory().requests(), 9u);
  EXPECT_EQ(machine().memory().high_water(), 8u * 32768u);
}

// The questions about the chip identity and the project: only Y goes on.
struct PromptCase {
  const char* name;
  ImageRecipe image;
  const char* ec_project;
  std::vector<std::string> options;
  // Keys queued before the run, one per question, in the order the questions come.
  std::vector<uint8_t> keys;
  std::string refusal;  // what the status line keeps; "" when the run goes on
  // YELLOW when a question was answered with anything but Y, LIGHT_RED for the tag refusal.
  uint8_t refusal_colour;
};

const ImageRecipe OTHER_CHIP{.chip = "ZT4499"};

// Enter and Esc count as a no. The project name is compared with case, so "zy1400" against
// "ZY1400" asks. A missing project tag also asks. When both differ, the chip question comes first,
// and an N there stops the run before the project question.
const PromptCase PROMPT_CASES[] = {
    {"ChipDiffersAnsweredN", OTHER_CHIP, "ZY1400", {}, {KEY_N}, CHIP_PROMPT, YELLOW},
    {"ChipDiffersAnsweredEnter", OTHER_CHIP, "ZY1400", {}, {KEY_ENTER}, CHIP_PROMPT, YELLOW},
    {"ChipDiffersAnsweredEsc", OTHER_CHIP, "ZY1400", {}, {KEY_ESC}, CHIP_PROMPT, YELLOW},
    {"ChipDiffersAnsweredY", OTHER_CHIP, "ZY1400", {}, {KEY_Y}, "", 0},
    {"ChipDiffersNotAskedWithI", OTHER_CHIP, "ZY1400", {"/i"}, {}, "", 0},
    {"NoChipTagNotAsked", ImageRecipe{.chip = std::nullopt}, "ZY1400", {}, {}, "", 0},
    {"ProjectDiffersAnsweredN", ImageRecipe{}, "ZY1500", {}, {KEY_N}, PROJECT_PROMPT, YELLOW},
    {"ProjectDiffersAnsweredY", ImageRecipe{}, "ZY1500", {}, {KEY_Y}, "", 0},
    {"ProjectComparedWithCase",
     ImageRecipe{.project = "zy1400"},
     "ZY1400",
     {},
     {KEY_N},
     PROJECT_PROMPT,
     YELLOW},
    {"NoProjectTagCountsAsDifferent",
     ImageRecipe{.project = std::nullopt},
     "ZY1400",
     {},
     {KEY_N},
     PROJECT_PROMPT,
     YELLOW},
    {"BothDifferChipAskedFirst",
     ImageRecipe{.project = "ZY1500", .chip = "ZT4499"},
     "ZY1400",
     {},
     {KEY_N},
     CHIP_PROMPT,
     YELLOW},
    {"BothDifferBothAnsweredY",
     ImageRecipe{.project = "ZY1500", .chip = "ZT4499"},
     "ZY1400",
     {},
     {KEY_Y, KEY_Y},
     "",
     0},
    // Asked about the chip first, refused for the missing version tag afterwards.
    {"NoVersionTagChipAskedFirst",
     ImageRecipe{.version = std::nullopt, .chip = "ZT4499"},
     "ZY1400",
     {},
     {KEY_Y},
     NOT_CORRECT,
     LIGHT_RED},
};

class ZytburnrPrompt : public ZytburnrAcceptance,
                       public ::testing::WithParamInterface<PromptCase> {};

TEST_P(ZytburnrPrompt, GoesOnOnlyAfterY) {
  const PromptCase& c = GetParam();
  const std::vector<uint8_t> image = put_image(c.image);
  machine().ec1().set_project(c.ec_project);
  for (uint8_t key : c.keys)
    machine().keys().push(key);
  std::vector<std::string> args{"rom.bin"};
  args.insert(args.end(), c.options.begin(), c.options.end());

  const sim::RunResult result = run(args);

  // A key left in the queue means the run asked fewer questions than the case expects.
  EXPECT_EQ(machine().keys().pending(), 0u) << "every answer was asked for";
  if (c.refusal.empty()) {
    EXPECT_TRUE(result.exited(DONE)) << result.reason;
    EXPECT_TRUE(flash_holds(image));
    EXPECT_EQ(status(), "Flash Completely !");  // a Y wipes the question
  } else {
    expect_refused_with_ec_untouched(result);
    EXPECT_EQ(status(), c.refusal);
    EXPECT_EQ(cell(4, 13).fg, c.refusal_colour);
  }
}

INSTANTIATE_TEST_SUITE_P(Zytburnr, ZytburnrPrompt, ::testing::ValuesIn(PROMPT_CASES), CaseName());

// What the info page shows of the EC's version answer.
struct VersionCase {
  const char* name;
  std::string ec_version;
  std::string shown;
};

// A dotted version gets "1." in front; an undotted one gets "1.00." in front; an empty answer
// shows nothing.
const VersionCase VERSION_CASES[] = {
    {"Dotted", "02.05", "1.02.05"},
    {"Undotted", "0205", "1.00.0205"},
    {"Empty", "", ""},
    {"NoAnswer", "\xFF\xFF\xFF", ""},
};

class ZytburnrInfoPage : public ZytburnrAcceptance,
                         public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ZytburnrInfoPage, ShowsTheEcVersionAsReported) {
  const VersionCase& c = GetParam();
  put_image();
  machine().ec1().set_version(c.ec_version);

  const sim::RunResult result = run({"rom.bin", "/e", "/p"});

  EXPECT_TRUE(result.exited(DONE)) << result.reason;
  // The version field is the 23 columns that start at column 57 of row 5, trimmed on the right.
  EXPECT_EQ(rtrim(text_at(57, 5, 23)), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Zytburnr, ZytburnrInfoPage, ::testing::ValuesIn(VERSION_CASES),
                         CaseName());

}  // namespace
}  // namespace zytburnr_test
