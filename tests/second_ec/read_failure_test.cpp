// An image that can be scanned but not read for flashing must never be flashed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/second_ec/zytburn2_fixture.h"

namespace zyt2test {
namespace {

class ReadFailureTest : public Zytburn2Test {};

TEST_F(ReadFailureTest, ImageThatCannotBeReadIsNotFlashedAndFlashModeEnds) {
  const std::vector<uint8_t> image = make_image(IMAGE_64K);
  const std::vector<uint8_t> before = machine_.ec2().flash();
  // The tag scan reads the first 64 KiB; the read for the block fails.
  machine_.files().faults().read_fails = "rom.bin";
  machine_.files().faults().read_fails_after = IMAGE_64K;

  const sim::RunResult result = run_with_image(image);

  EXPECT_TRUE(result.exited(4)) << result.reason;
  EXPECT_EQ(screen().row_bytes(13).substr(3, 19), "Can not read file !");
  EXPECT_EQ(screen().cell(4, 13).fg, 12);
  EXPECT_EQ(count("EC2 frame ERASE"), 0u);
  EXPECT_EQ(count("EC2 frame PROGRAM"), 0u);
  EXPECT_EQ(count("EC2 frame EXIT_FLASH"), 1u);
  EXPECT_EQ(machine_.ec2().mode(), sim::Ec::Mode::Normal);
  EXPECT_EQ(machine_.ec2().flash(), before);
  EXPECT_EQ(screen().row_bytes(15).find("Please Turn Off"), std::string::npos);
  expect_host_given_back(result);
}

}  // namespace
}  // namespace zyt2test
