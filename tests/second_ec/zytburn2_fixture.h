// Runs ZYTBURN2 on a virtual notebook with images made for the test, and gives the tests what a
// user, the second EC and the host would observe: the screen (also as it stood at chosen port
// writes), the decoded port trace, the flash, and the state of the keyboard side.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/runner.h"
#include "sim/machine.h"
#include "tests/support/program_harness.h"

namespace zyt2test {

constexpr uint8_t KEY_Y = 0x15;
constexpr uint8_t KEY_N = 0x31;
constexpr uint8_t KEY_ENTER = 0x1C;

constexpr uint8_t BLACK = 0;
constexpr uint8_t BLUE = 1;
constexpr uint8_t RED = 4;
constexpr uint8_t GREY = 7;
constexpr uint8_t LIGHT_RED = 12;
constexpr uint8_t YELLOW = 14;
constexpr uint8_t WHITE = 15;

constexpr uint8_t FULL_BLOCK = 0xDB;
constexpr uint8_t LIGHT_SHADE = 0xB0;
constexpr uint8_t SMALL_DOT = 0xF9;

constexpr int STATUS_COLUMN = 4;
constexpr int STATUS_ROW = 13;
constexpr size_t STATUS_WIDTH = 71;
constexpr int PROGRESS_ROW = 11;
constexpr int FIRST_CELL_COLUMN = 4;
constexpr int LAST_CELL_COLUMN = 77;
constexpr int MARK_COLUMN = 17;
constexpr int ERASE_ROW = 7;
constexpr int PROGRAM_ROW = 8;
constexpr int VERIFY_ROW = 9;

constexpr uint16_t KBC_DATA_PORT = 0x60;
constexpr uint16_t KBC_COMMAND_PORT = 0x64;
constexpr uint16_t EC2_COMMAND_PORT = 0x6C;
constexpr uint8_t ERASE_FRAME = 0x01;  // first byte of each frame on the command port
constexpr uint8_t READ_FRAME = 0x03;

constexpr size_t IMAGE_64K = 65536;
constexpr uint32_t HIGH_HALF = 0x8000;
constexpr char MATCHING_TAGS[] = "VER:1.23$PRJ:ZY1400$ZT4410";  // the default second EC's image

// `size` bytes of a pattern that holds no tag by chance, with `tags` at offset 0x100.
std::vector<uint8_t> make_image(size_t size, std::string_view tags = MATCHING_TAGS);

// `length` characters of the screen from (column, row).
std::string text_at(const sim::Console& screen, int column, int row, size_t length);
// The status line, 71 characters from (4, 13).
std::string status_line(const sim::Console& screen);
// `text` followed by blanks up to the width of the status line.
std::string padded_status(std::string_view text);
// The 74 progress cells, one letter each: Y, W, R for a full block in yellow, white or red,
// '.' for light shade, '?' for anything else.
std::string progress_cells(const sim::Console& screen);

// Stands in front of device ports: keeps a copy of the screen at every byte written to them,
// then hands the byte on.
class ScreenAtWrites : public sim::PortDevice {
 public:
  struct Shot {
    uint16_t port;
    uint8_t value;
    sim::Console screen;
  };

  explicit ScreenAtWrites(sim::Machine& machine) : machine_(machine) {}
  void watch(uint16_t port, sim::PortDevice& device);

  uint32_t read(uint16_t port, sim::Width width) override;
  void write(uint16_t port, sim::Width width, uint32_t value) override;

  // The screen as it stood when `value` was written to `port` for the n-th time (from 1), or
  // nullptr when that write did not happen.
  const sim::Console* at(uint16_t port, uint8_t value, int n = 1) const;
  // The bytes written to `port`, in order.
  std::vector<uint8_t> written(uint16_t port) const;

 private:
  sim::Machine& machine_;
  std::map<uint16_t, sim::PortDevice*> devices_;
  std::vector<Shot> shots_;
};

// Names parameterised cases after their `name` field.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param) {
  return param.param.name;
}
// Prints such a case by its name in failure messages.
template <typename Case>
requires requires(const Case& c) {
  c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class Zytburn2Test : public ::testing::Test, protected test_support::ProgramHarness {
 protected:
  Zytburn2Test();
  ~Zytburn2Test() override;

  sim::RunResult run(const std::vector<std::string>& args);
  // Every port access and clock reading takes 100 µs. The program's limits are counts of status
  // reads and calendar seconds, so a run behaves the same with fewer steps to simulate.
  void use_slow_bus();
  // Writes the image as "rom.bin" and runs the program on it.
  sim::RunResult run_with_image(const std::vector<uint8_t>& image);

  // Decoded events whose text begins with `prefix`, in order.
  std::vector<std::string> events(std::string_view prefix) const;
  size_t count(std::string_view prefix) const { return events(prefix).size(); }
  // Position of the first event beginning with `prefix`; SIZE_MAX when there is none.
  size_t first(std::string_view prefix) const;

  // True when the second EC's flash holds `image` followed by erased bytes.
  bool flash_holds(const std::vector<uint8_t>& image);
  const sim::Console& screen() { return machine_.console(); }

  // The closing steps ran: keyboard on, IRQ1 open, grey on black, normal cursor at (1, 15),
  // nothing left open or obtained.
  void expect_host_given_back(const sim::RunResult& result);

  ScreenAtWrites shots_{machine_};

 private:
  std::vector<std::string> events_;
};

}  // namespace zyt2test
