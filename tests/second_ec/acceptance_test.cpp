// ZYTBURN2 up to flash mode: the usage box, the image name, the refusals that leave the second
// EC untouched, the Y/N prompts, and the keyboard quiesce with its exempt projects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/second_ec/zytburn2_fixture.h"

namespace zyt2test {
namespace {

using ::testing::ElementsAre;
using zyt2test::PrintTo;

constexpr char CHIP_PROMPT[] = "The Chip id of ROM file is different with system. Continue(Y/N)? n";
constexpr char PROJECT_PROMPT[] =
    "The project name of ROM file is different with system. Continue(Y/N)? n";

// Tags of an image: a version tag, the project tag when `project` is given, the chip tag.
std::string tags(const char* project, const char* chip = "10", bool version = true) {
  std::string text = version ? "VER:1.23$" : "";
  if (project != nullptr) text += std::string("PRJ:") + project + "$";
  return text + "ZT44" + chip;
}

TEST_F(Zytburn2Test, WithoutAnImageNameShowsOnlyTheUsageBox) {
  const uint8_t master = machine_.pic().master_mask();
  const uint8_t slave = machine_.pic().slave_mask();

  const sim::RunResult result = run({"ZYTBURN2"});

  EXPECT_TRUE(result.exited(0));
  EXPECT_EQ(text_at(screen(), 4, 6, 25), "USAGE : ZYTBURNR romfile ");
  EXPECT_EQ(text_at(screen(), 10, 8, 35), "romfile - Specify the file to flash");
  EXPECT_EQ(screen().cursor_column(), 1);
  EXPECT_EQ(screen().cursor_row(), 12);
  EXPECT_TRUE(screen().cursor_visible());
  EXPECT_EQ(machine_.pic().master_mask(), master);
  EXPECT_EQ(machine_.pic().slave_mask(), slave);
  EXPECT_TRUE(machine_.bus().record().empty());
}

// The image name is shown without its directories, at most 15 characters; the file itself is
// opened by the whole name.
struct NameCase {
  const char* name;
  const char* argument;
  const char* path;  // where the file lies, under the run's directory
  const char* shown;
};

class ImageNameTest : public Zytburn2Test, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ImageNameTest, ShowsTheFileNameCutToItsField) {
  const std::vector<uint8_t> image = make_image(IMAGE_64K);
  write_file(GetParam().path, image);

  const sim::RunResult result = run({"ZYTBURN2", GetParam().argument});

  EXPECT_TRUE(result.exited(0)) << result.reason;
  EXPECT_TRUE(flash_holds(image));
  std::string shown = GetParam().shown;
  shown.resize(26, ' ');  // the rest of the field up to "Project Name :" stays blank
  EXPECT_EQ(text_at(screen(), 16, 4, 26), shown);
}

INSTANTIATE_TEST_SUITE_P(Names, ImageNameTest,
                         ::testing::Values(NameCase{"Plain", "rom.bin", "rom.bin", "rom.bin"},
                                           NameCase{"InADirectory", "IMAGES\\ZY1400.BIN",
                                                    "IMAGES/ZY1400.BIN", "ZY1400.BIN"},
                                           NameCase{"Long", "images/zy1400_firmware_v2.bin",
                                                    "images/zy1400_firmware_v2.bin",
                                                    "zy1400_firmware"}),
                         case_name<NameCase>);

// Refusals before flash mode: the second EC is asked for its version and project and nothing
// else; the run ends through the closing steps.
enum class Page { Logo, Info };

struct RefusalCase {
  const char* name;
  bool file_exists;
  size_t size;
  std::string tags;
  uint64_t failing_memory_request;  // 0: none
  const char* status;
  uint8_t colour;
  Page page;
};

class RefusalTest : public Zytburn2Test, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, LeavesTheSecondEcUntouchedAndTellsWhy) {
  const RefusalCase& c = GetParam();
  if (c.file_exists) write_file("rom.bin", make_image(c.size, c.tags));
  machine_.memory().fail_request(c.failing_memory_request);

  const sim::RunResult result = run({"ZYTBURN2", "rom.bin"});

  EXPECT_TRUE(result.exited(3)) << sim::run_kind_name(result.kind) << " " << result.reason;
  EXPECT_EQ(status_line(screen()), padded_status(c.status));
  EXPECT_EQ(screen().cell(STATUS_COLUMN, STATUS_ROW).fg, c.colour);
  if (c.page == Page::Logo) {
    EXPECT_EQ(screen().cell(6, 4).ch, FULL_BLOCK);
  } else {
    EXPECT_EQ(text_at(screen(), 4, 4, 11), "File Name :");
  }
  EXPECT_THAT(events("EC2 "), ElementsAre("EC2 cmd 0x93 GET_VERSION", "EC2 6 bytes read: 02.05$",
                                          "EC2 cmd 0x92 GET_PROJECT", "EC2 7 bytes read: ZY1400$"));
  EXPECT_EQ(count("KBC cmd 0xAD"), 0u);
  EXPECT_TRUE(flash_holds({}));
  EXPECT_EQ(machine_.ec2().mode(), sim::Ec::Mode::Normal);
  expect_host_given_back(result);
}

RefusalCase no_buffer(const char* name, uint64_t request) {
  return {name, true, IMAGE_64K, MATCHING_TAGS, request, "", WHITE, Page::Info};
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTest,
    ::testing::Values(RefusalCase{"MissingFile", false, 0, "", 0, "Can not open file !", LIGHT_RED,
                                  Page::Logo},
                      RefusalCase{"NoScanBuffer", true, IMAGE_64K, MATCHING_TAGS, 1,
                                  "Can't assign memory ", YELLOW, Page::Logo},
                      RefusalCase{"OneByteOver64K", true, IMAGE_64K + 1, MATCHING_TAGS, 0,
                                  "The ROM file size is over 64K.", LIGHT_RED, Page::Info},
                      RefusalCase{"NoVersionTag", true, IMAGE_64K, tags("ZY1400", "10", false), 0,
                                  "ROM file is not correct !", LIGHT_RED, Page::Info},
                      RefusalCase{"EmptyFile", true, 0, "", 0, "ROM file is not correct !",
                                  LIGHT_RED, Page::Info},
                      no_buffer("NoImageLowHalf", 2), no_buffer("NoImageHighHalf", 3),
                      no_buffer("NoReadBackLowHalf", 4), no_buffer("NoReadBackHighHalf", 5)),
    case_name<RefusalCase>);

// The chip and project prompts: each is asked when its check differs, all of them are asked
// whatever an earlier answer was, and only Y lets the run go on.
struct PromptCase {
  const char* name;
  std::string tags;
  std::vector<uint8_t> keys;
  bool flashes;
  std::string status;  // what the status line shows at the end
};

class PromptTest : public Zytburn2Test, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PromptTest, OnlyYesToEveryQuestionFlashes) {
  const PromptCase& c = GetParam();
  const std::vector<uint8_t> image = make_image(IMAGE_64K, c.tags);
  for (const uint8_t key : c.keys)
    machine_.keys().push(key);

  const sim::RunResult result = run_with_image(image);

  EXPECT_TRUE(result.exited(c.flashes ? 0 : 3))
      << sim::run_kind_name(result.kind) << " " << result.reason;
  EXPECT_EQ(machine_.keys().pending(), 0u);  // every question was asked
  EXPECT_EQ(status_line(screen()), padded_status(c.status));
  // IRQ1 is open for each answer and masked again after it, whatever the answer.
  EXPECT_EQ(count("PIC1 mask 0xB8"), c.keys.size() + 1);
  EXPECT_EQ(count("PIC1 mask 0xBA"), c.keys.size() + 1);
  if (c.flashes) {
    EXPECT_TRUE(flash_holds(image));
  } else {
    EXPECT_EQ(count("EC2 cmd 0xDC ENTER_FLASH"), 0u);
    EXPECT_TRUE(flash_holds({}));
  }
  expect_host_given_back(result);
}

const std::string FLASHED = "Flash Completely !";
const std::string NOT_CORRECT_OVER_CHIP_PROMPT =
    "ROM file is not correct !" + std::string(CHIP_PROMPT).substr(25);

INSTANTIATE_TEST_SUITE_P(
    Answers, PromptTest,
    ::testing::Values(
        PromptCase{"ChipDiffersYes", tags("ZY1400", "99"), {KEY_Y}, true, FLASHED},
        PromptCase{"ChipDiffersEnter", tags("ZY1400", "99"), {KEY_ENTER}, false, CHIP_PROMPT},
        PromptCase{"ProjectDiffersYes", tags("XX9999"), {KEY_Y}, true, FLASHED},
        PromptCase{"ProjectDiffersNo", tags("XX9999"), {KEY_N}, false, PROJECT_PROMPT},
        PromptCase{"ProjectTagMissingYes", tags(nullptr), {KEY_Y}, true, FLASHED},
        PromptCase{"BothDifferNoThenYes", tags("XX9999", "99"), {KEY_N, KEY_Y}, false, ""},
        PromptCase{
            "BothDifferYesThenNo", tags("XX9999", "99"), {KEY_Y, KEY_N}, false, PROJECT_PROMPT},
        PromptCase{"BothDifferYesYes", tags("XX9999", "99"), {KEY_Y, KEY_Y}, true, FLASHED},
        PromptCase{"ChipDiffersWithoutVersionTag",
                   tags("ZY1400", "99", false),
                   {KEY_N},
                   false,
                   NOT_CORRECT_OVER_CHIP_PROMPT}),
    case_name<PromptCase>);

// Before flash mode the keyboard and the auxiliary device are told to stop, except for two
// projects named by both the EC and the image; the keyboard interface is disabled for every
// project.
struct QuiesceCase {
  const char* name;
  const char* project;
  bool tagged;  // the image carries the project tag; without it the user confirms the image
  bool stops_devices;
};

class QuiesceTest : public Zytburn2Test, public ::testing::WithParamInterface<QuiesceCase> {};

TEST_P(QuiesceTest, ExemptProjectsKeepKeyboardAndAuxDeviceRunning) {
  const QuiesceCase& c = GetParam();
  machine_.ec2().set_project(c.project);
  const std::vector<uint8_t> image = make_image(IMAGE_64K, tags(c.tagged ? c.project : nullptr));
  if (!c.tagged) machine_.keys().push(KEY_Y);

  const sim::RunResult result = run_with_image(image);

  EXPECT_TRUE(result.exited(0)) << sim::run_kind_name(result.kind) << " " << result.reason;
  EXPECT_TRUE(flash_holds(image));
  const size_t stops = c.stops_devices ? 1 : 0;
  EXPECT_EQ(count("KBC data 0xF5 to keyboard"), stops);
  EXPECT_EQ(count("KBC data 0xF5 to aux"), stops);
  EXPECT_EQ(machine_.kbc().aux_reporting(), !c.stops_devices);
  EXPECT_EQ(count("KBC cmd 0xAD DISABLE_KEYBOARD"), 1u);
  EXPECT_LT(first("KBC cmd 0xAD DISABLE_KEYBOARD"), first("EC2 cmd 0xDC ENTER_FLASH"));
  // The step markers show as the quiesce passes them.
  if (c.stops_devices) {
    const sim::Console* at_keyboard = shots_.at(KBC_DATA_PORT, 0xF5, 1);
    const sim::Console* at_aux = shots_.at(KBC_COMMAND_PORT, 0xD4);
    ASSERT_TRUE(at_keyboard && at_aux);
    EXPECT_EQ(text_at(*at_keyboard, 4, 13, 2), "0 ");
    EXPECT_EQ(text_at(*at_aux, 4, 13, 2), "1 ");
  }
  const sim::Console* at_interface_off = shots_.at(KBC_COMMAND_PORT, 0xAD);
  const sim::Console* at_enter = shots_.at(EC2_COMMAND_PORT, 0xDC);
  ASSERT_TRUE(at_interface_off && at_enter);
  EXPECT_EQ(text_at(*at_interface_off, 4, 13, 2), "2 ");
  EXPECT_EQ(at_interface_off->cell(4, 13).fg, YELLOW);
  EXPECT_EQ(text_at(*at_enter, 4, 13, 2), "3 ");
  expect_host_given_back(result);
}

INSTANTIATE_TEST_SUITE_P(Projects, QuiesceTest,
                         ::testing::Values(QuiesceCase{"Ordinary", "ZY1400", true, true},
                                           QuiesceCase{"Q218N", "Q218N", true, false},
                                           QuiesceCase{"W5300", "W5300", true, false},
                                           QuiesceCase{"LowerCaseQ218N", "q218n", true, true},
                                           QuiesceCase{"Q218NWithoutProjectTag", "Q218N", false,
                                                       true}),
                         case_name<QuiesceCase>);

}  // namespace
}  // namespace zyt2test
