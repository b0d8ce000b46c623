// The LPC decode window: four configuration writes of fixed width, and nothing else touching
// PCI configuration space.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "hw/ec_commands.h"
#include "hw/kbc.h"
#include "hw/lpc.h"
#include "hw/pic.h"
#include "tests/hw/port_bench.h"

namespace {

using hwtest::write;
using sim::Width;
using ::testing::ElementsAre;

TEST(LpcWindow, OpensWithFourWritesInOrderAndWidth) {
  hwtest::PortBench bench;
  bench.run(lpc_open_window);
  EXPECT_THAT(
      bench.steps(),
      ElementsAre(write(0xCF8, 0x8000F880, Width::W32), write(0xCFC, 0xFFFF0000, Width::W32),
                  write(0xCF8, 0x8000F884, Width::W32), write(0xCFC, 0x3321, Width::W16)));
}

TEST(LpcWindow, SetsTheDecodeRegistersAndKeepsBytes86And87) {
  const std::array<uint8_t, 8> earlier_contents[] = {
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
  };
  for (const auto& earlier : earlier_contents) {
    SCOPED_TRACE(earlier[6]);
    hwtest::PortBench bench;
    sim::PciLpc& bridge = bench.machine.pci();
    for (uint8_t i = 0; i < earlier.size(); ++i) {
      bridge.set_reg8(static_cast<uint8_t>(0x80 + i), earlier[i]);
    }
    bench.run(lpc_open_window);

    EXPECT_EQ(bridge.reg32(0x80), 0xFFFF0000u);
    EXPECT_EQ(bridge.reg16(0x84), 0x3321u);
    EXPECT_EQ(bridge.reg8(0x86), earlier[6]);
    EXPECT_EQ(bridge.reg8(0x87), earlier[7]);
  }
}

TEST(LpcWindow, NoOtherRoutineTouchesPciConfigurationPorts) {
  hwtest::PortBench bench;
  bench.run([] {
    pic_mask_keyboard();
    pic_mask_mouse();
    kbc_disable_keyboard();
    kbc_disable_aux();
    kbc_send_command(0xAD);
    char text[EC_TEXT_MAX + 1];
    for (const EcChannel& channel : {EC_PRIMARY, EC_SECONDARY}) {
      ec_read_ram(channel, EC_RAM_POWER_STATUS);
      ec_read_startup_byte(channel, EcDataWrite::Patient);
      ec_get_project(channel, text);
      ec_get_version(channel, text);
      ec_enter_flash(channel);
      ec_program_instruction(ec_query_flash_maker(channel));
      ec_flash_erase(channel, 0);
      ec_flash_program_start(channel, 0, SPI_PAGE_PROGRAM, true);
      ec_send_data_timed(channel, 0x00);
      ec_send_data(channel, 0x00);
      ec_flash_read_start(channel, 0);
      ec_read_data(channel);
      ec_exit_flash(channel);
    }
    kbc_enable_keyboard();
    kbc_send_command(0xAE);
    pic_unmask_keyboard();
  });
  ASSERT_FALSE(bench.machine.bus().record().empty());
  for (const auto& access : bench.machine.bus().record()) {
    EXPECT_FALSE(access.port >= 0xCF8 && access.port <= 0xCFF)
        << "access to port " << std::hex << access.port;
  }
}

}  // namespace
