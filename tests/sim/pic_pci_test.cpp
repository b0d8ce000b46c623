// The 8259 mask registers and PCI configuration mechanism #1 with the LPC bridge.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/ports.h"
#include "platform/sim/runner.h"

namespace {

using sim::Width;

// ---- 8259 masks -------------------------------------------------------------------------

constexpr uint16_t MASTER = sim::PIC_MASTER_MASK_PORT;
constexpr uint16_t SLAVE = sim::PIC_SLAVE_MASK_PORT;

class PicTest : public ::testing::Test {
 protected:
  uint8_t mask(uint16_t port) { return static_cast<uint8_t>(machine.in(port, Width::W8)); }
  void set_mask(uint16_t port, uint8_t value) { machine.out(port, Width::W8, value); }
  static uint16_t other(uint16_t port) { return port == MASTER ? SLAVE : MASTER; }

  sim::Machine machine;
};

TEST_F(PicTest, KeyboardAndMouseStartUnmasked) {
  EXPECT_EQ(mask(MASTER) & sim::PIC_IRQ1_BIT, 0);
  EXPECT_EQ(mask(SLAVE) & sim::PIC_IRQ12_BIT, 0);
  EXPECT_FALSE(machine.pic().keyboard_masked());
  EXPECT_FALSE(machine.pic().mouse_masked());
}

TEST_F(PicTest, EachMaskReadsBackWhatWasWrittenWithoutTouchingTheOther) {
  constexpr std::array<uint8_t, 7> values = {0x00, 0xFF, 0x02, 0x10, 0xA5, 0x5A, 0xFD};
  for (const uint16_t port : {MASTER, SLAVE}) {
    for (const uint8_t value : values) {
      SCOPED_TRACE(testing::Message()
                   << "port 0x" << std::hex << port << " value 0x" << int{value});
      const uint8_t other_before = static_cast<uint8_t>(~value);
      set_mask(other(port), other_before);
      set_mask(port, value);
      EXPECT_EQ(mask(port), value);
      EXPECT_EQ(mask(other(port)), other_before);
    }
  }
}

// A driver masks or unmasks one line with a read-modify-write: every other bit must survive.
TEST_F(PicTest, ReadModifyWriteOfOneBitKeepsTheOthers) {
  constexpr std::array<uint8_t, 4> starts = {0x00, 0xFF, 0xB8, 0x5A};
  for (const uint16_t port : {MASTER, SLAVE}) {
    for (const uint8_t start : starts) {
      for (unsigned bit = 0; bit < 8; ++bit) {
        SCOPED_TRACE(testing::Message() << "port 0x" << std::hex << port << " start 0x"
                                        << int{start} << std::dec << " bit " << bit);
        const auto line = static_cast<uint8_t>(1u << bit);
        set_mask(port, start);
        set_mask(other(port), static_cast<uint8_t>(~start));
        uint8_t after_set = 0, after_clear = 0;
        const auto result = sim::run_routine(machine, [&] {
          port_out8(port, static_cast<uint8_t>(port_in8(port) | line));
          after_set = port_in8(port);
          port_out8(port, static_cast<uint8_t>(port_in8(port) & ~line));
          after_clear = port_in8(port);
        });
        ASSERT_TRUE(result.exited(0)) << result.reason;
        EXPECT_EQ(after_set, start | line);
        EXPECT_EQ(after_clear, start & static_cast<uint8_t>(~line));
        EXPECT_EQ(mask(other(port)), static_cast<uint8_t>(~start));
      }
    }
  }
}

struct MaskedLineCase {
  uint8_t master;
  uint8_t slave;
  bool keyboard_masked;
  bool mouse_masked;
};
void PrintTo(const MaskedLineCase& c, std::ostream* os) {
  *os << "master 0x" << std::hex << int{c.master} << " slave 0x" << int{c.slave};
}

class PicMaskedLineTest : public PicTest, public ::testing::WithParamInterface<MaskedLineCase> {};

TEST_P(PicMaskedLineTest, KeyboardFollowsMasterBit1AndMouseSlaveBit4) {
  const MaskedLineCase& c = GetParam();
  set_mask(MASTER, c.master);
  set_mask(SLAVE, c.slave);
  EXPECT_EQ(machine.pic().master_mask(), c.master);
  EXPECT_EQ(machine.pic().slave_mask(), c.slave);
  EXPECT_EQ(machine.pic().keyboard_masked(), c.keyboard_masked);
  EXPECT_EQ(machine.pic().mouse_masked(), c.mouse_masked);
}

INSTANTIATE_TEST_SUITE_P(Pic, PicMaskedLineTest,
                         ::testing::Values(MaskedLineCase{0x00, 0x00, false, false},
                                           MaskedLineCase{0x02, 0x00, true, false},
                                           MaskedLineCase{0xFD, 0xEF, false, false},
                                           MaskedLineCase{0x00, 0x10, false, true},
                                           MaskedLineCase{0xFF, 0xFF, true, true},
                                           // the same bits on the wrong controller mask nothing
                                           MaskedLineCase{0x10, 0x02, false, false}));

// ---- PCI configuration mechanism #1 -------------------------------------------------------

constexpr uint16_t ADDRESS = sim::PCI_CONFIG_ADDRESS_PORT;
constexpr uint16_t DATA = sim::PCI_CONFIG_DATA_PORT;
constexpr uint32_t LPC = 0x8000F800u;  // enable, bus 0, device 31, function 0

using Registers = std::array<uint8_t, 256>;
using ByteChange = std::pair<uint8_t, uint8_t>;  // register offset, new value

class PciTest : public ::testing::Test {
 protected:
  void select(uint32_t address) { machine.out(ADDRESS, Width::W32, address); }
  uint32_t read(uint16_t port, Width width) { return machine.in(port, width); }
  void write(uint16_t port, Width width, uint32_t value) { machine.out(port, width, value); }

  // Every writable register gets a value that is neither 0x00 nor 0xFF, so that writes of
  // either show.
  void fill_writable() {
    for (unsigned reg = 0x04; reg < 0x100; ++reg) {
      machine.pci().set_reg8(static_cast<uint8_t>(reg), static_cast<uint8_t>(0x40 + (reg & 0x7F)));
    }
  }
  Registers registers() {
    Registers regs{};
    for (unsigned reg = 0; reg < regs.size(); ++reg) {
      regs[reg] = machine.pci().reg8(static_cast<uint8_t>(reg));
    }
    return regs;
  }

  sim::Machine machine;
};

TEST_F(PciTest, AddressLatchTakesOnlyDoubleWords) {
  select(0x8000F884u);
  EXPECT_EQ(read(ADDRESS, Width::W32), 0x8000F884u);
  write(ADDRESS, Width::W8, 0x00);
  write(ADDRESS, Width::W16, 0x0000);
  EXPECT_EQ(read(ADDRESS, Width::W32), 0x8000F884u);
  EXPECT_EQ(machine.pci().address_latch(), 0x8000F884u);
  select(0x00000000u);
  EXPECT_EQ(read(ADDRESS, Width::W32), 0u);
}

TEST(PciIdentity, BridgeShowsItsIdsAndClassThroughEveryLane) {
  sim::PciLpc bridge(0x8086, 0x7000);
  bridge.write(ADDRESS, Width::W32, LPC);
  EXPECT_EQ(bridge.read(DATA, Width::W32), 0x70008086u);
  EXPECT_EQ(bridge.read(DATA, Width::W16), 0x8086u);
  EXPECT_EQ(bridge.read(DATA + 2, Width::W16), 0x7000u);
  const std::array<uint32_t, 4> id_bytes = {0x86, 0x80, 0x00, 0x70};
  for (uint16_t lane = 0; lane < 4; ++lane) {
    EXPECT_EQ(bridge.read(static_cast<uint16_t>(DATA + lane), Width::W8), id_bytes[lane])
        << "lane " << lane;
  }
  bridge.write(ADDRESS, Width::W32, LPC | 0x08);
  EXPECT_EQ(bridge.read(DATA + 2, Width::W16), 0x0601u) << "class: bridge, sub-class: ISA";
}

struct LaneReadCase {
  uint32_t address;
  uint16_t port;
  Width width;
  uint32_t expected;
};
void PrintTo(const LaneReadCase& c, std::ostream* os) {
  *os << "address 0x" << std::hex << c.address << " port 0x" << c.port << std::dec << " width "
      << static_cast<int>(c.width);
}

class PciLaneReadTest : public PciTest, public ::testing::WithParamInterface<LaneReadCase> {};

// With every register holding its own offset, a read shows which bytes it reached.
TEST_P(PciLaneReadTest, ReadReturnsTheBytesOfItsLanes) {
  for (unsigned reg = 0; reg < 0x100; ++reg) {
    machine.pci().set_reg8(static_cast<uint8_t>(reg), static_cast<uint8_t>(reg));
  }
  const LaneReadCase& c = GetParam();
  select(c.address);
  EXPECT_EQ(read(c.port, c.width), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Pci, PciLaneReadTest,
                         ::testing::Values(LaneReadCase{0x8000F884u, DATA, Width::W32, 0x87868584u},
                                           LaneReadCase{0x8000F884u, DATA, Width::W16, 0x8584u},
                                           LaneReadCase{0x8000F884u, DATA + 2, Width::W16, 0x8786u},
                                           LaneReadCase{0x8000F884u, DATA + 1, Width::W16, 0x8685u},
                                           LaneReadCase{0x8000F884u, DATA, Width::W8, 0x84u},
                                           LaneReadCase{0x8000F884u, DATA + 1, Width::W8, 0x85u},
                                           LaneReadCase{0x8000F884u, DATA + 2, Width::W8, 0x86u},
                                           LaneReadCase{0x8000F884u, DATA + 3, Width::W8, 0x87u},
                                           // the low two address bits do not select a byte
                                           LaneReadCase{0x8000F887u, DATA, Width::W8, 0x84u},
                                           LaneReadCase{0x8000F886u, DATA, Width::W32, 0x87868584u},
                                           LaneReadCase{0x8000F8FCu, DATA + 3, Width::W8, 0xFFu},
                                           LaneReadCase{0x8000F8F0u, DATA, Width::W32,
                                                        0xF3F2F1F0u}));

struct LaneWriteCase {
  std::string name;
  uint32_t address;
  uint16_t port;
  Width width;
  uint32_t value;
  std::vector<ByteChange> changes;  // everything else must keep its value
};
void PrintTo(const LaneWriteCase& c, std::ostream* os) {
  *os << c.name;
}

class PciLaneWriteTest : public PciTest, public ::testing::WithParamInterface<LaneWriteCase> {};

TEST_P(PciLaneWriteTest, WriteChangesExactlyTheBytesOfItsLanes) {
  const LaneWriteCase& c = GetParam();
  fill_writable();
  Registers expected = registers();
  for (const auto& [reg, value] : c.changes) {
    ASSERT_NE(expected[reg], value)
        << "case would not show the write at 0x" << std::hex << int{reg};
    expected[reg] = value;
  }
  select(c.address);
  write(c.port, c.width, c.value);
  const Registers actual = registers();
  for (unsigned reg = 0; reg < actual.size(); ++reg) {
    EXPECT_EQ(actual[reg], expected[reg]) << "register 0x" << std::hex << reg;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pci, PciLaneWriteTest,
    ::testing::Values(
        LaneWriteCase{"WordAtLane0Reg84",
                      0x8000F884u,
                      DATA,
                      Width::W16,
                      0x3321u,
                      {{0x84, 0x21}, {0x85, 0x33}}},
        LaneWriteCase{"DwordReg80",
                      0x8000F880u,
                      DATA,
                      Width::W32,
                      0xFFFF0000u,
                      {{0x80, 0x00}, {0x81, 0x00}, {0x82, 0xFF}, {0x83, 0xFF}}},
        LaneWriteCase{"WordAtLane2Reg40",
                      0x8000F840u,
                      DATA + 2,
                      Width::W16,
                      0x1234u,
                      {{0x42, 0x34}, {0x43, 0x12}}},
        LaneWriteCase{"WordAtLane1Reg60",
                      0x8000F860u,
                      DATA + 1,
                      Width::W16,
                      0xBEEFu,
                      {{0x61, 0xEF}, {0x62, 0xBE}}},
        LaneWriteCase{"ByteAtLane1Reg84", 0x8000F884u, DATA + 1, Width::W8, 0x5Cu, {{0x85, 0x5C}}},
        LaneWriteCase{"ByteAtLane3RegFC", 0x8000F8FCu, DATA + 3, Width::W8, 0x00u, {{0xFF, 0x00}}},
        LaneWriteCase{"LowAddressBitsIgnored", 0x8000F887u, DATA, Width::W8, 0x00u, {{0x84, 0x00}}},
        LaneWriteCase{"CommandRegisterWritable",
                      0x8000F804u,
                      DATA,
                      Width::W16,
                      0x0000u,
                      {{0x04, 0x00}, {0x05, 0x00}}},
        LaneWriteCase{"IdentificationReadOnly", LPC, DATA, Width::W32, 0x12345678u, {}}),
    [](const auto& case_info) { return case_info.param.name; });

// A driver's read-modify-write of the word at 0x84 through the platform port operations.
TEST_F(PciTest, DriverWordWriteKeepsTheUpperHalfOfTheDword) {
  fill_writable();
  uint32_t before = 0, after = 0;
  const auto result = sim::run_routine(machine, [&] {
    port_out32(ADDRESS, 0x8000F884u);
    before = port_in32(DATA);
    port_out16(DATA, 0x3321);
    after = port_in32(DATA);
  });
  ASSERT_TRUE(result.exited(0)) << result.reason;
  EXPECT_EQ(after, (before & 0xFFFF0000u) | 0x3321u);
  EXPECT_NE(before & 0xFFFFu, 0x3321u) << "the write would not show";
}

struct NoDeviceCase {
  std::string name;
  uint32_t address;
};
void PrintTo(const NoDeviceCase& c, std::ostream* os) {
  *os << c.name;
}

class PciNoDeviceTest : public PciTest, public ::testing::WithParamInterface<NoDeviceCase> {};

TEST_P(PciNoDeviceTest, ReadsAllOnesAndIgnoresWrites) {
  fill_writable();
  const Registers before = registers();
  select(GetParam().address);
  EXPECT_EQ(read(DATA, Width::W32), 0xFFFFFFFFu);
  for (uint16_t lane = 0; lane < 4; ++lane) {
    EXPECT_EQ(read(static_cast<uint16_t>(DATA + lane), Width::W8), 0xFFu) << "lane " << lane;
  }
  EXPECT_EQ(read(DATA + 2, Width::W16), 0xFFFFu);
  write(DATA, Width::W32, 0x00000000u);
  write(DATA + 2, Width::W16, 0x0000u);
  for (uint16_t lane = 0; lane < 4; ++lane) {
    write(static_cast<uint16_t>(DATA + lane), Width::W8, 0x00u);
  }
  EXPECT_EQ(registers(), before);
}

INSTANTIATE_TEST_SUITE_P(Pci, PciNoDeviceTest,
                         ::testing::Values(NoDeviceCase{"LatchDisabled", 0x0000F884u},
                                           NoDeviceCase{"LatchDisabledIdRegister", 0x0000F800u},
                                           NoDeviceCase{"Bus1", 0x8001F884u},
                                           NoDeviceCase{"Device30", 0x8000F084u},
                                           NoDeviceCase{"Device0", 0x80000084u},
                                           NoDeviceCase{"Function1", 0x8000F984u},
                                           NoDeviceCase{"Function7", 0x8000FF84u}),
                         [](const auto& case_info) { return case_info.param.name; });

}  // namespace
