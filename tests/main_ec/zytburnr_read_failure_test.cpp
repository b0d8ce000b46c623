// An image that can be scanned but not loaded must never be flashed.
#include "zytburnr_fixture.h"

namespace zytburnr_test {
namespace {

class ZytburnrReadFailure : public ZytburnrTest {};

TEST_F(ZytburnrReadFailure, ImageThatCannotBeLoadedIsRefusedWithTheEcUntouched) {
  put_image();
  const std::vector<uint8_t> before = fill_flash();
  // The tag scan reads the first 64 KiB; the load that follows fails.
  machine().files().faults().read_fails = "rom.bin";
  machine().files().faults().read_fails_after = KIB64;
  record();

  const sim::RunResult result = run({"rom.bin", "/p"});

  EXPECT_TRUE(result.exited(REFUSED)) << result.reason;
  EXPECT_EQ(rtrim(machine().console().row_bytes(13).substr(3, 40)), "Can not read file !");
  EXPECT_EQ(machine().console().cell(4, 13).fg, LIGHT_RED);
  EXPECT_FALSE(entered_flash_mode());
  EXPECT_EQ(machine().ec1().flash(), before);
  // The keyboard interface disabled for the load is given back, and the finish ran.
  EXPECT_TRUE(machine().kbc().keyboard_interface_enabled());
  EXPECT_TRUE(machine().kbc().keyboard_scanning());
  EXPECT_FALSE(machine().pic().keyboard_masked());
  EXPECT_TRUE(machine().console().cursor_visible());
  expect_nothing_left(result);
}

}  // namespace
}  // namespace zytburnr_test
