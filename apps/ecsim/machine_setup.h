// Turning ecsim's words into a virtual notebook: fault specs, key lists, EC settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace ecsim {

// Applies one --fault fault to the machine. Returns an error message naming the fault, or
// nothing when it was taken.
std::optional<std::string> apply_fault(sim::Machine& machine, const std::string& fault);

// Scan codes for a comma-separated key list ("y,n,enter,esc,Y,q"). Error names the key.
struct KeyList {
  std::vector<uint8_t> scan_codes;
  std::string error;
};
KeyList parse_keys(const std::string& list);

// The scan code of the key that types `c` on a US keyboard, or nothing.
std::optional<uint8_t> scan_code_for(char c);

// A number written in decimal or with a 0x prefix in hexadecimal.
std::optional<uint64_t> parse_number(const std::string& text);

// CRC-32 (the zip polynomial) of a byte block, to tell flash contents apart at a glance.
uint32_t crc32(const std::vector<uint8_t>& data);

}  // namespace ecsim
