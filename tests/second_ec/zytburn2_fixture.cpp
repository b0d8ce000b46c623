#include "tests/second_ec/zytburn2_fixture.h"

#include <algorithm>
#include <cstdint>

#include "second_ec/zytburn2.h"
#include "tests/support/decoded_events.h"
#include "tests/support/image_bytes.h"
#include "tests/support/screen_text.h"

namespace zyt2test {

std::vector<uint8_t> make_image(size_t size, std::string_view tags) {
  std::vector<uint8_t> bytes = test_support::filler_bytes(size);
  if (tags.empty()) return bytes;
  if (size < 0x100 + tags.size()) {
    ADD_FAILURE() << "an image of " << size << " bytes has no room for its tags";
    return bytes;
  }
  test_support::place_text(bytes, 0x100, tags);
  return bytes;
}

std::string text_at(const sim::Console& screen, int column, int row, size_t length) {
  return test_support::console_text(screen, column, row, length);
}

std::string status_line(const sim::Console& screen) {
  return text_at(screen, STATUS_COLUMN, STATUS_ROW, STATUS_WIDTH);
}

std::string padded_status(std::string_view text) {
  std::string line(text);
  line.resize(STATUS_WIDTH, ' ');
  return line;
}

std::string progress_cells(const sim::Console& screen) {
  std::string cells;
  for (int column = FIRST_CELL_COLUMN; column <= LAST_CELL_COLUMN; ++column) {
    const sim::Cell& cell = screen.cell(column, PROGRESS_ROW);
    char letter = '?';
    if (cell.ch == LIGHT_SHADE) {
      letter = '.';
    } else if (cell.ch == FULL_BLOCK) {
      letter = cell.fg == YELLOW ? 'Y' : cell.fg == WHITE ? 'W' : cell.fg == RED ? 'R' : '?';
    }
    cells += letter;
  }
  return cells;
}

void ScreenAtWrites::watch(uint16_t port, sim::PortDevice& device) {
  devices_[port] = &device;
  machine_.bus().attach(port, port, this);
}

uint32_t ScreenAtWrites::read(uint16_t port, sim::Width width) {
  return devices_.at(port)->read(port, width);
}

void ScreenAtWrites::write(uint16_t port, sim::Width width, uint32_t value) {
  shots_.push_back({port, static_cast<uint8_t>(value), machine_.console()});
  devices_.at(port)->write(port, width, value);
}

const sim::Console* ScreenAtWrites::at(uint16_t port, uint8_t value, int n) const {
  for (const Shot& shot : shots_) {
    if (shot.port == port && shot.value == value && --n == 0) return &shot.screen;
  }
  return nullptr;
}

std::vector<uint8_t> ScreenAtWrites::written(uint16_t port) const {
  std::vector<uint8_t> values;
  for (const Shot& shot : shots_) {
    if (shot.port == port) values.push_back(shot.value);
  }
  return values;
}

Zytburn2Test::Zytburn2Test() {
  machine_.bus().set_recording(true);
  machine_.bus().set_merge_repeated_reads(true);
  shots_.watch(EC2_COMMAND_PORT, machine_.ec2());
  shots_.watch(KBC_DATA_PORT, machine_.kbc());
  shots_.watch(KBC_COMMAND_PORT, machine_.kbc());
}

Zytburn2Test::~Zytburn2Test() = default;

sim::RunResult Zytburn2Test::run(const std::vector<std::string>& args) {
  const sim::RunResult result = run_program(zytburn2_main, args);
  events_ = test_support::decoded_events(machine_.bus());
  return result;
}

void Zytburn2Test::use_slow_bus() {
  machine_.set_port_access_us(100);
  machine_.set_clock_read_us(100);
}

sim::RunResult Zytburn2Test::run_with_image(const std::vector<uint8_t>& image) {
  write_file("rom.bin", image);
  return run({"ZYTBURN2", "rom.bin"});
}

std::vector<std::string> Zytburn2Test::events(std::string_view prefix) const {
  std::vector<std::string> found;
  for (const std::string& event : events_) {
    if (event.starts_with(prefix)) found.push_back(event);
  }
  return found;
}

size_t Zytburn2Test::first(std::string_view prefix) const {
  for (size_t i = 0; i < events_.size(); ++i) {
    if (events_[i].starts_with(prefix)) return i;
  }
  return SIZE_MAX;
}

bool Zytburn2Test::flash_holds(const std::vector<uint8_t>& image) {
  const std::vector<uint8_t>& flash = machine_.ec2().flash();
  return flash.size() >= image.size() && std::equal(image.begin(), image.end(), flash.begin()) &&
         std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(image.size()), flash.end(),
                     [](uint8_t byte) { return byte == 0xFF; });
}

void Zytburn2Test::expect_host_given_back(const sim::RunResult& result) {
  EXPECT_FALSE(machine_.pic().keyboard_masked());
  EXPECT_TRUE(machine_.pic().mouse_masked());
  EXPECT_TRUE(machine_.kbc().keyboard_interface_enabled());
  EXPECT_TRUE(machine_.kbc().keyboard_scanning());
  EXPECT_TRUE(screen().cursor_visible());
  EXPECT_EQ(screen().cursor_column(), 1);
  EXPECT_EQ(screen().cursor_row(), 15);
  EXPECT_EQ(screen().foreground(), GREY);
  EXPECT_EQ(screen().background(), BLACK);
  expect_nothing_left(result);
}

}  // namespace zyt2test
