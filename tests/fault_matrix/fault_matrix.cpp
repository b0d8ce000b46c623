#include "tests/fault_matrix/fault_matrix.h"

#include <gmock/gmock.h>

#include <fstream>
#include <set>
#include <utility>

#include "tests/support/decoded_events.h"
#include "tests/support/image_bytes.h"
#include "tests/support/pattern.h"
#include "tests/support/screen_text.h"

namespace fault_matrix {

namespace {

using ::testing::StartsWith;

constexpr uint32_t TAG_OFFSET = 0x1000;
constexpr char TAGS[] = "VER:1.23$PRJ:ZY1400$ZT4410";
constexpr uint32_t IMAGE_SEED = 0x2545F491u;
constexpr uint32_t FLASH_SEED = 0x9E3779B9u;
constexpr uint32_t OTHER_FLASH_SEED = 0x85EBCA6Bu;
const std::vector<uint8_t> OLD_ROM_FILE{'a', 'n', ' ', 'o', 'l', 'd', 'e', 'r', ' ',
                                        'r', 'e', 'a', 'd', '-', 'b', 'a', 'c', 'k'};
const std::vector<uint8_t> BYSTANDER_FILE{'n', 'o', 't', 'e', 's'};

using test_support::pattern_bytes;

std::vector<uint8_t> make_test_image() {
  std::vector<uint8_t> image = pattern_bytes(IMAGE_SIZE, IMAGE_SEED);
  test_support::place_text(image, TAG_OFFSET, TAGS);
  for (uint32_t offset : {uint32_t{0}, LOW_PROBE, HIGH_PROBE})
    image[offset] = PROBE_BYTE;
  return image;
}

// What the flash, which held `before`, must hold at the end.
std::vector<uint8_t> expected_flash(const Flash& flash, const std::vector<uint8_t>& before) {
  std::vector<uint8_t> wanted(before.size(), 0xFF);
  const std::vector<uint8_t>& image = test_image();
  switch (flash.contents) {
    case Contents::Untouched:
      return before;
    case Contents::Image:
      std::copy(image.begin(), image.end(), wanted.begin());
      break;
    case Contents::ImageUpTo:
      std::copy(image.begin(), image.begin() + flash.bytes, wanted.begin());
      break;
    case Contents::Erased:
      break;
  }
  return wanted;
}

::testing::AssertionResult same_bytes(const std::vector<uint8_t>& actual,
                                      const std::vector<uint8_t>& wanted) {
  if (actual.size() != wanted.size()) {
    return ::testing::AssertionFailure()
           << actual.size() << " bytes, not " << wanted.size() << " bytes";
  }
  for (size_t at = 0; at < actual.size(); ++at) {
    if (actual[at] != wanted[at]) {
      return ::testing::AssertionFailure()
             << "offset " << at << " holds " << int{actual[at]} << ", not " << int{wanted[at]};
    }
  }
  return ::testing::AssertionSuccess();
}

// The rows of with_refused_image_rows, with the screens' words for them.
std::vector<FaultRow> refused_image_rows() {
  return {
      {.name = "ImageThatCannotBeOpenedIsRefused",
       .fault = [](sim::Machine& m) { m.files().faults().open_fails = "rom.bin"; },
       .end = exits(REFUSED),
       .status_line = "Can not open file !",
       .ec_mode = sim::Ec::Mode::Normal,
       .flash = UNTOUCHED,
       .attempts = 0},
      // The tag scan reads nothing, so no version tag is found.
      {.name = "ImageThatCannotBeReadIsRefused",
       .fault = [](sim::Machine& m) { m.files().faults().read_fails = "rom.bin"; },
       .end = exits(REFUSED),
       .status_line = "ROM file is not correct !",
       .ec_mode = sim::Ec::Mode::Normal,
       .flash = UNTOUCHED,
       .attempts = 0},
      // An image that cannot be read again from its start (a pipe), or whose length cannot be
      // taken, may not be what was checked: refused before flash mode.
      {.name = "ImageThatCannotBeRewoundIsRefused",
       .fault = [](sim::Machine& m) { m.files().faults().rewind_fails = "rom.bin"; },
       .end = exits(REFUSED),
       .status_line = "Can not read file !",
       .ec_mode = sim::Ec::Mode::Normal,
       .flash = UNTOUCHED,
       .attempts = 0},
      {.name = "ImageWhoseLengthCannotBeTakenIsRefused",
       .fault = [](sim::Machine& m) { m.files().faults().length_fails = "rom.bin"; },
       .end = exits(REFUSED),
       .status_line = "Can not read file !",
       .ec_mode = sim::Ec::Mode::Normal,
       .flash = UNTOUCHED,
       .attempts = 0},
      // A length past 32 bits is still a length: over 64K.
      {.name = "ImageOf2GiBIsOver64K",
       .image_size = uint64_t{1} << 31,
       .end = exits(REFUSED),
       .status_line = "The ROM file size is over 64K.",
       .ec_mode = sim::Ec::Mode::Normal,
       .flash = UNTOUCHED,
       .attempts = 0},
  };
}

}  // namespace

std::vector<FaultRow> with_refused_image_rows(std::vector<FaultRow> rows) {
  for (FaultRow& row : refused_image_rows())
    rows.push_back(std::move(row));
  return rows;
}

const std::vector<uint8_t>& test_image() {
  static const std::vector<uint8_t> image = make_test_image();
  return image;
}

void PrintTo(const FaultRow& row, std::ostream* out) {
  *out << row.name;
}

std::string row_name(const ::testing::TestParamInfo<FaultRow>& info) {
  return info.param.name;
}

FaultMatrixTest::FaultMatrixTest() {
  machine_.bus().set_merge_repeated_reads(true);
  machine_.bus().set_recording(true);
}

FaultMatrixTest::~FaultMatrixTest() = default;

int FaultMatrixTest::count_events(const std::string& prefix) {
  if (events_.empty()) events_ = test_support::decoded_events(machine_.bus());
  int count = 0;
  for (const std::string& event : events_) {
    if (event.starts_with(prefix)) ++count;
  }
  return count;
}

std::string FaultMatrixTest::screen_text(int column, int row, int length) {
  return test_support::rtrim(
      test_support::console_text(machine_.console(), column, row, static_cast<size_t>(length)));
}

void FaultMatrixTest::run_row(const Target& target) {
  const FaultRow& row = GetParam();
  sim::Ec& ec = (machine_.*target.ec)();
  sim::Ec& other_ec = (machine_.*target.other_ec)();

  // The machine before the run: the image, an older read-back file, both flashes filled with
  // patterns unlike the image.
  write_file(row.image_name, test_image());
  if (row.image_size > IMAGE_SIZE)
    std::filesystem::resize_file(dir_.path() / row.image_name, row.image_size);
  write_file("ECRom.bin", OLD_ROM_FILE);
  write_file(BYSTANDER, BYSTANDER_FILE);
  ec.flash() = pattern_bytes(ec.flash().size(), FLASH_SEED);
  other_ec.flash() = pattern_bytes(other_ec.flash().size(), OTHER_FLASH_SEED);
  const std::vector<uint8_t> flash_before = ec.flash();
  const std::vector<uint8_t> other_flash_before = other_ec.flash();
  machine_.set_port_access_us(row.bus_us);
  machine_.set_clock_read_us(row.bus_us);
  row.fault.apply(machine_, ec);

  std::vector<std::string> args{target.program, row.image_name};
  args.insert(args.end(), row.options.begin(), row.options.end());
  const sim::RunResult result = run_program(target.entry, args, row.keys);

  // How the run ended, and what the screen says.
  ASSERT_EQ(result.kind, row.end.kind) << sim::run_kind_name(result.kind) << ": " << result.reason
                                       << " (status line \"" << screen_text(4, 13, 75) << "\")";
  if (row.end.kind == sim::RunResult::Kind::Exited) {
    EXPECT_EQ(result.status, row.end.status);
  }
  const std::string status_line = screen_text(4, 13, 75);
  if (row.status_line.empty()) {
    EXPECT_EQ(status_line, "");
  } else {
    EXPECT_THAT(status_line, StartsWith(row.status_line));
  }
  if (row.also.row != 0) {
    EXPECT_THAT(screen_text(row.also.column, row.also.row, 81 - row.also.column),
                StartsWith(row.also.text))
        << "at column " << row.also.column << ", row " << row.also.row;
  }
  EXPECT_EQ(machine_.keys().pending(), 0u) << "a key the row supplies was never asked for";

  // The EC: flash mode entered exactly when the run was not refused, and the state it is left in.
  const bool refused = row.end.kind == sim::RunResult::Kind::Exited && row.end.status == REFUSED;
  const std::string ec_name = target.ec_name;
  const std::string other_ec_name = target.other_ec_name;
  EXPECT_EQ(count_events(ec_name + " cmd 0xDC ENTER_FLASH"), refused ? 0 : 1);
  EXPECT_EQ(count_events(ec_name + " frame PROGRAM block 0 "), row.attempts) << "attempts";
  EXPECT_EQ(ec.mode(), row.ec_mode);
  EXPECT_TRUE(same_bytes(ec.flash(), expected_flash(row.flash, flash_before)))
      << ec_name << " flash";
  EXPECT_EQ(count_events(other_ec_name + " cmd 0xDC ENTER_FLASH"), 0);
  EXPECT_EQ(other_ec.mode(), sim::Ec::Mode::Normal);
  EXPECT_TRUE(same_bytes(other_ec.flash(), other_flash_before)) << other_ec_name << " flash";

  // The host.
  EXPECT_EQ(machine_.kbc().keyboard_interface_enabled(), row.host.keyboard_interface);
  EXPECT_EQ(machine_.kbc().keyboard_scanning(), row.host.keyboard_scanning);
  EXPECT_EQ(!machine_.pic().keyboard_masked(), row.host.irq1_open);
  EXPECT_EQ(machine_.console().cursor_visible(), row.host.cursor_visible);
  expect_nothing_left(result);
  if (row.memory_requests != 0) {
    EXPECT_EQ(machine_.memory().requests(), row.memory_requests);
  }

  // The files: the image and the user's other files as they were, the read-back where the row
  // says, and nothing else left behind.
  const std::filesystem::path image_path = dir_.path() / row.image_name;
  EXPECT_EQ(std::filesystem::file_size(image_path), row.image_size) << row.image_name;
  std::vector<uint8_t> image_head(IMAGE_SIZE);
  std::ifstream(image_path, std::ios::binary)
      .read(reinterpret_cast<char*>(image_head.data()), IMAGE_SIZE);
  EXPECT_TRUE(same_bytes(image_head, test_image())) << row.image_name;
  EXPECT_TRUE(same_bytes(read_file(BYSTANDER), BYSTANDER_FILE)) << BYSTANDER;
  const std::vector<uint8_t>& flash = machine_.ec1().flash();
  const std::vector<uint8_t> read_back(flash.begin(), flash.begin() + IMAGE_SIZE);
  std::set<std::string> wanted_files{row.image_name, BYSTANDER};
  switch (row.rom_file) {
    case RomFile::Kept:
      EXPECT_TRUE(same_bytes(read_file("ECRom.bin"), OLD_ROM_FILE)) << "ECRom.bin";
      wanted_files.insert("ECRom.bin");
      break;
    case RomFile::ReadBack:
      EXPECT_TRUE(same_bytes(read_file("ECRom.bin"), read_back)) << "ECRom.bin";
      wanted_files.insert("ECRom.bin");
      break;
    case RomFile::InTemporary:
      EXPECT_TRUE(same_bytes(read_file(TEMPORARY), read_back)) << TEMPORARY;
      wanted_files.insert(TEMPORARY);
      break;
  }
  EXPECT_EQ(dir_.names(), wanted_files);
}

}  // namespace fault_matrix
