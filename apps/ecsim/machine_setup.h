// Turning ecsim's words into a virtual notebook: key lists and machine settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace ecsim {

// Scan codes for a comma-separated key list ("y,n,enter,esc,Y,q"). Error names the key.
struct KeyList {
  std::vector<uint8_t> scan_codes;
  std::string error;
};
KeyList parse_keys(const std::string& list);

// The scan code of the key that types `c` on a US keyboard, or nothing.
std::optional<uint8_t> scan_code_for(char c);

// The settings taken from ecsim's options, each written as on the command line. They return an
// error naming the option and its value, or nothing when the setting was made.
// The largest values taken: as many KiB as bytes fit in 64 bits, and a day, longer than any run
// and short enough that the virtual clock can always add it to the time.
constexpr uint64_t MAX_MEMORY_KIB = UINT64_MAX / 1024;
constexpr uint64_t MAX_POWER_DELAY_MS = 24ull * 3600 * 1000;

// --memory KIB: conventional memory free for the program; 0 leaves none.
std::optional<std::string> set_memory(sim::Machine& machine, const std::string& kib);
// --power-delay-ms MS: how long the EC takes to act on a power command.
std::optional<std::string> set_power_delay(sim::Machine& machine, const std::string& ms);
// --maker HEX: the main EC's flash maker code, a hex byte with or without 0x.
std::optional<std::string> set_maker(sim::Machine& machine, const std::string& hex);

// CRC-32 (the zip polynomial) of a byte block, to tell flash contents apart at a glance.
uint32_t crc32(const std::vector<uint8_t>& data);

}  // namespace ecsim
