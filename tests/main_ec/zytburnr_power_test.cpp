// What happens around the flash: the power action with its countdown, the keyboard controller
// (left alone for two special projects), and the external USB-off tool.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "zytburnr_fixture.h"

namespace zytburnr_test {
namespace {

using zytburnr_test::PrintTo;  // found by argument lookup for the cases below

const std::string SHUTDOWN_NOTICE =
    "In current system, Please kindly Waitting for 3 seconds to shutdown";

std::vector<std::string> countdown_from(int seconds) {
  std::vector<std::string> steps;
  for (int n = seconds; n > 0; --n)
    steps.push_back("Down count to shutdown,  Waitting (" + std::to_string(n) +
                    ") second(s) .....");
  return steps;
}

// The main EC's events after it has left flash mode.
std::vector<std::string> after_flash_mode(const std::vector<std::string>& events) {
  std::vector<std::string> tail;
  bool after = false;
  for (const std::string& text : events) {
    if (after) tail.push_back(text);
    if (text == "EC1 frame EXIT_FLASH") after = true;
  }
  return tail;
}

struct PowerCase {
  const char* name;
  std::vector<std::string> options;
  std::string message;  // at (1, 15)
  int countdown;        // first number shown, 0 for none
  std::vector<std::string> commands;
  sim::PowerState state;
};

const std::vector<std::string> SHUTDOWN{"EC1 cmd 0x95 SHUTDOWN"};
const std::vector<std::string> COLD_BOOT{"EC1 cmd 0x97 COLD_BOOT", "EC1 2 data bytes: <0x00><0x03>",
                                         "EC1 cmd 0x95 SHUTDOWN"};
const std::string SHUT_DOWN_MESSAGE = "System will auto shutdown......";
const std::string COLD_BOOT_MESSAGE = "System will auto cold boot......";

const PowerCase POWER_CASES[] = {
    {"ShutdownByDefault", {}, SHUT_DOWN_MESSAGE, 5, SHUTDOWN, sim::PowerState::ShutdownPending},
    {"ShutdownWithoutDigit",
     {"/h"},
     SHUT_DOWN_MESSAGE,
     5,
     SHUTDOWN,
     sim::PowerState::ShutdownPending},
    {"ShutdownDigitZeroMeansFive",
     {"/h0"},
     SHUT_DOWN_MESSAGE,
     5,
     SHUTDOWN,
     sim::PowerState::ShutdownPending},
    {"ShutdownAfterTwo", {"/h2"}, SHUT_DOWN_MESSAGE, 2, SHUTDOWN, sim::PowerState::ShutdownPending},
    {"ColdBootWithoutDigit",
     {"/c"},
     COLD_BOOT_MESSAGE,
     5,
     COLD_BOOT,
     sim::PowerState::ColdBootPending},
    {"ColdBootAfterThree",
     {"/c3"},
     COLD_BOOT_MESSAGE,
     3,
     COLD_BOOT,
     sim::PowerState::ColdBootPending},
    {"StayInDos", {"/p"}, "Please Turn Off Your System by yourslef!", 0, {}, sim::PowerState::On},
};

class ZytburnrPowerAction : public ZytburnrTest, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(ZytburnrPowerAction, CountsDownAndSendsThePowerCommand) {
  const PowerCase& c = GetParam();
  const std::vector<uint8_t> image = put_image();
  record();
  watch();
  std::vector<std::string> args{"rom.bin"};
  args.insert(args.end(), c.options.begin(), c.options.end());

  const sim::RunResult result = run(args);

  EXPECT_TRUE(result.exited(DONE)) << result.reason;
  EXPECT_TRUE(flash_holds(image));
  EXPECT_EQ(status(), "Flash Completely !");
  EXPECT_EQ(rtrim(text_at(1, 15, 80)), c.message);
  EXPECT_EQ(cell(1, 15).bg, 0);
  EXPECT_EQ(after_flash_mode(events_starting("EC1 ")), c.commands);
  std::vector<std::string> notices_expected = countdown_from(c.countdown);
  if (c.countdown != 0) notices_expected.push_back(SHUTDOWN_NOTICE);
  EXPECT_EQ(notices(), notices_expected);
  EXPECT_EQ(machine().power().state(), c.state);
  EXPECT_TRUE(machine().console().cursor_visible());
  EXPECT_FALSE(machine().pic().keyboard_masked());
}

INSTANTIATE_TEST_SUITE_P(Zytburnr, ZytburnrPowerAction, ::testing::ValuesIn(POWER_CASES),
                         CaseName());

class ZytburnrPower : public ZytburnrTest {};

TEST_F(ZytburnrPower, AMachineTheEcRestartsEndsTheProgramBeforeTheNotice) {
  const std::vector<uint8_t> image = put_image();
  machine().power().set_delay_us(0);
  watch();

  const sim::RunResult result = run({"rom.bin", "/c2"});

  EXPECT_EQ(result.kind, sim::RunResult::Kind::Rebooted) << result.reason;
  EXPECT_TRUE(flash_holds(image));
  EXPECT_EQ(notices(), countdown_from(2));
}

// The keyboard and the aux device are told to stop unless the EC reports one of two projects
// (and the image names its project); the 8042's keyboard interface is switched off in any case.
struct KeyboardCase {
  const char* name;
  const char* ec_project;
  std::optional<std::string> image_project;
  std::vector<uint8_t> keys;  // answers to the project prompt
  bool devices_stopped;
};

const KeyboardCase KEYBOARD_CASES[] = {
    {"OrdinaryProject", "ZY1400", "ZY1400", {}, true},
    {"SpecialProjectQ218N", "Q218N", "Q218N", {}, false},
    {"SpecialProjectW5300", "W5300", "W5300", {}, false},
    {"SpecialProjectButNoProjectTag", "W5300", std::nullopt, {KEY_Y}, true},
    {"SpecialNameOnlyInTheImage", "ZY1400", "Q218N", {KEY_Y}, true},
};

class ZytburnrKeyboard : public ZytburnrTest, public ::testing::WithParamInterface<KeyboardCase> {};

TEST_P(ZytburnrKeyboard, QuietensTheKeyboardControllerAroundFlashMode) {
  const KeyboardCase& c = GetParam();
  machine().ec1().set_project(c.ec_project);
  const std::vector<uint8_t> image = put_image({.project = c.image_project});
  for (uint8_t key : c.keys)
    machine().keys().push(key);
  record();

  const sim::RunResult result = run({"rom.bin"});

  EXPECT_TRUE(result.exited(DONE)) << result.reason;
  EXPECT_TRUE(flash_holds(image));
  std::vector<std::string> order;
  for (const std::string& text : events()) {
    if (text.rfind("KBC cmd", 0) == 0 || text.rfind("KBC data", 0) == 0 ||
        text == "EC1 cmd 0xDC ENTER_FLASH" || text == "EC1 frame EXIT_FLASH") {
      order.push_back(text);
    }
  }
  std::vector<std::string> expected;
  if (c.devices_stopped) {
    expected = {"KBC data 0xF5 to keyboard", "KBC cmd 0xD4 WRITE_AUX", "KBC data 0xF5 to aux"};
  }
  expected.insert(expected.end(), {"KBC cmd 0xAD DISABLE_KEYBOARD", "EC1 cmd 0xDC ENTER_FLASH",
                                   "EC1 frame EXIT_FLASH", "KBC cmd 0xAE ENABLE_KEYBOARD",
                                   "KBC data 0xF4 to keyboard"});
  EXPECT_EQ(order, expected);
  EXPECT_EQ(machine().kbc().aux_reporting(), !c.devices_stopped);
  EXPECT_TRUE(machine().kbc().keyboard_scanning());
  EXPECT_TRUE(machine().kbc().keyboard_interface_enabled());
  EXPECT_EQ(machine().keys().pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Zytburnr, ZytburnrKeyboard, ::testing::ValuesIn(KEYBOARD_CASES),
                         CaseName());

// The USB-off tool runs before flash mode, only with /u: the command given as argument 2, or
// the default one. Its name shows on the status line, followed by three blanks.
struct UsbOffCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> commands;
  std::string shown;  // "" for nothing
};

const UsbOffCase USB_OFF_CASES[] = {
    {"DefaultTool", {"rom.bin", "/u"}, {"HUBNAP21.EXE"}, "Run HUBNAP21.EXE"},
    {"GivenTool", {"rom.bin", "USBOFF.EXE", "/u"}, {"USBOFF.EXE"}, "Run USBOFF.EXE"},
    {"GivenToolWithOptionsBetween",
     {"rom.bin", "USBOFF.EXE", "/p", "/u"},
     {"USBOFF.EXE"},
     "Run USBOFF.EXE"},
    {"ToolWithoutOption", {"rom.bin", "USBOFF.EXE"}, {}, ""},
};

class ZytburnrUsbOffTool : public ZytburnrTest, public ::testing::WithParamInterface<UsbOffCase> {};

TEST_P(ZytburnrUsbOffTool, RunsTheToolOnlyWhenAskedAndShowsIt) {
  const UsbOffCase& c = GetParam();
  const std::vector<uint8_t> image = put_image();
  watch();

  const sim::RunResult result = run(c.args);

  EXPECT_TRUE(result.exited(DONE)) << result.reason;
  EXPECT_TRUE(flash_holds(image));
  EXPECT_EQ(machine().shell().commands(), c.commands);
  std::vector<std::string> expected;
  if (!c.shown.empty()) expected.push_back(c.shown);
  expected.insert(expected.end(), {"Program....", "Verify....", "Flash Completely !"});
  EXPECT_EQ(statuses(), expected);
  if (!c.shown.empty()) {
    // The blanks behind the text are written in the yellow of the text.
    const std::vector<const Phase*> shown = phases_of(c.shown);
    ASSERT_EQ(shown.size(), 1u);
    const int end = 4 + static_cast<int>(c.shown.size());
    for (int column = end; column < end + 3; ++column)
      EXPECT_EQ(cell_of(shown[0]->first(), column, 13).fg, YELLOW) << "column " << column;
    EXPECT_EQ(cell_of(shown[0]->first(), end + 3, 13).fg, WHITE);
  }
}

INSTANTIATE_TEST_SUITE_P(Zytburnr, ZytburnrUsbOffTool, ::testing::ValuesIn(USB_OFF_CASES),
                         CaseName());

TEST_F(ZytburnrPower, AUsbOffToolThatCannotRunDoesNotStopTheFlash) {
  const std::vector<uint8_t> image = put_image();
  machine().shell().set_simulated_result(1, "Bad command or file name\n");
  watch();

  const sim::RunResult result = run({"rom.bin", "NOSUCH.EXE", "/u"});

  EXPECT_TRUE(result.exited(DONE)) << result.reason;
  EXPECT_TRUE(flash_holds(image));
  EXPECT_EQ(machine().shell().commands(), std::vector<std::string>{"NOSUCH.EXE"});
  // The interpreter's answer lands at the cursor, behind the tool's name.
  const std::vector<std::string> seen = statuses();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], "Run NOSUCH.EXE");
  EXPECT_EQ(seen[1], "Run NOSUCH.EXE   Bad command or file name");
  EXPECT_EQ(status().substr(0, 18), "Flash Completely !");
}

}  // namespace
}  // namespace zytburnr_test
