// The 8259 mask routines: read-modify-write of one bit, whatever the other bits hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hw/pic.h"
#include "tests/hw/port_bench.h"

namespace {

using ::testing::ElementsAre;

struct PicRoutine {
  const char* name;
  void (*routine)();
  bool slave;
  uint8_t bit;
  bool sets;
};

const PicRoutine PIC_ROUTINES[] = {
    {"MaskKeyboard", pic_mask_keyboard, false, 0x02, true},
    {"UnmaskKeyboard", pic_unmask_keyboard, false, 0x02, false},
    {"MaskMouse", pic_mask_mouse, true, 0x10, true},
};

void PrintTo(const PicRoutine& routine, std::ostream* os) {
  *os << routine.name;
}

// The BIOS default, all open, all closed, and single bits either way.
constexpr uint8_t STARTING_MASKS[] = {0xB8, 0x8E, 0x00, 0xFF, 0x02, 0xFD, 0x10, 0xEF, 0x5A};

class PicTest : public ::testing::TestWithParam<PicRoutine> {};

TEST_P(PicTest, ChangesOnlyItsBit) {
  const PicRoutine& r = GetParam();
  const uint16_t port = r.slave ? 0xA1 : 0x21;
  for (const uint8_t start : STARTING_MASKS) {
    SCOPED_TRACE("starting mask " + std::to_string(start));
    hwtest::PortBench bench;
    const auto other = static_cast<uint8_t>(~start);
    if (r.slave) {
      bench.machine.pic().set_masks(other, start);
    } else {
      bench.machine.pic().set_masks(start, other);
    }
    bench.run(r.routine);

    const auto expected = static_cast<uint8_t>(r.sets ? start | r.bit : start & ~r.bit);
    const sim::Pic& pic = bench.machine.pic();
    EXPECT_EQ(r.slave ? pic.slave_mask() : pic.master_mask(), expected);
    EXPECT_EQ(r.slave ? pic.master_mask() : pic.slave_mask(), other);
    EXPECT_THAT(bench.steps(), ElementsAre(hwtest::reads(port), hwtest::write(port, expected)));
  }
}

INSTANTIATE_TEST_SUITE_P(Pic, PicTest, ::testing::ValuesIn(PIC_ROUTINES),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
