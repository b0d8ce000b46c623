#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/ecsim/dumps.h"
#include "apps/ecsim/sample_image.h"
#include "main_ec/zytburnr.h"
#include "platform/sim/runner.h"
#include "second_ec/zytburn2.h"

namespace {

// The decoded trace of a whole flash, without the times, from entering flash mode to leaving it.
std::vector<std::string> flash_events(sim::ProgramEntry entry, const char* name) {
  const auto dir = std::filesystem::temp_directory_path() / ("ecsim_trace_" + std::string(name));
  std::filesystem::create_directories(dir);
  const auto image = ecsim::make_sample_image({});
  std::ofstream(dir / "rom.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.bytes.data()),
             static_cast<std::streamsize>(image.bytes.size()));
  sim::Machine machine;
  machine.files().set_directory(dir);
  machine.bus().set_recording(true);
  machine.bus().set_merge_repeated_reads(true);
  EXPECT_TRUE(sim::run_program(machine, entry, {name, "rom.bin"}).exited(0));
  std::filesystem::remove_all(dir);

  std::ostringstream text;
  ecsim::write_decoded_trace(text, machine.bus());
  std::vector<std::string> events;
  std::istringstream lines(text.str());
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    const std::string event = line.substr(line.find_first_not_of(" 0123456789.", 0));
    if (event.find("ENTER_FLASH") != std::string::npos) inside = true;
    if (inside) events.push_back(event);
    if (event.find("EXIT_FLASH") != std::string::npos) inside = false;
  }
  return events;
}

TEST(EcsimDecodedTrace, MainEcFlashReadsAsItsProtocolSteps) {
  const std::vector<std::string> expected = {
      "EC1 cmd 0xDC ENTER_FLASH",
      "EC1 frame ERASE block 0",
      "EC1 frame PROGRAM block 0 instruction 0x02 address 0x000000",
      "EC1 65536 data bytes to EC1 flash 0x000000-0x00FFFF",
      "EC1 frame READ block 0",
      "EC1 65536 bytes read from EC1 flash 0x000000-0x00FFFF",
      "EC1 frame EXIT_FLASH",
  };
  EXPECT_EQ(flash_events(zytburnr_main, "ZYTBURNR"), expected);
}

TEST(EcsimDecodedTrace, SecondEcFlashAsksTheMainEcForTheFlashMaker) {
  const std::vector<std::string> expected = {
      "EC2 cmd 0xDC ENTER_FLASH",
      "EC1 cmd 0x04 QUERY_ID",
      "EC1 1 byte read: <0xC2>",
      "EC2 frame ERASE block 0",
      "EC2 frame PROGRAM block 0 instruction 0x02 address 0x000000",
      "EC2 65536 data bytes to EC2 flash 0x000000-0x00FFFF",
      "EC2 frame READ block 0",
      "EC2 65536 bytes read from EC2 flash 0x000000-0x00FFFF",
      "EC2 frame EXIT_FLASH",
  };
  EXPECT_EQ(flash_events(zytburn2_main, "ZYTBURN2"), expected);
}

}  // namespace
