// Tests of the UEFI backend's file services on the fake firmware: each ends with the backend's
// end-of-program step and checks that nothing was left open or allocated, and that the firmware
// was only called while the program had given the hardware back.
#pragma once

#include <gtest/gtest.h>

#include "fake_firmware.h"
#include "platform/uefi/uefi_env.h"

class FirmwareTest : public testing::Test {
 protected:
  explicit FirmwareTest(fake::Shell shell = fake::Shell::Absent) : firmware_(shell) {}

  void TearDown() override {
    uefi::files_finish();
    EXPECT_EQ(firmware_.open_handles(), 0) << "firmware file handles left open";
    EXPECT_EQ(firmware_.pool_in_use(), 0u) << "device paths not given back";
    EXPECT_EQ(firmware_.calls_in_program_turn(), 0) << "firmware called without a FirmwareTurn";
  }

  fake::Volume& fs0() { return firmware_.fs0(); }
  fake::Volume& fs1() { return firmware_.fs1(); }

  fake::Firmware firmware_;
};

// The same tests with and without the shell.
class FirmwareTestBothWays : public FirmwareTest, public testing::WithParamInterface<fake::Shell> {
 protected:
  FirmwareTestBothWays() : FirmwareTest(GetParam()) {}
  bool with_shell() const { return GetParam() == fake::Shell::Present; }
};

inline const auto BOTH_WAYS = testing::Values(fake::Shell::Absent, fake::Shell::Present);

inline std::string shell_name(const testing::TestParamInfo<fake::Shell>& info) {
  return info.param == fake::Shell::Present ? "WithShell" : "WithoutShell";
}
