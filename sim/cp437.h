// Code page 437 as the screen shows it, for dumps and terminals.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// The UTF-8 text of what a VGA text screen shows for code page 437 bytes (control bytes as their
// graphic forms, 0x00 as a blank).
std::string cp437_to_utf8(uint8_t byte);
std::string cp437_to_utf8(const std::string& bytes);

}  // namespace sim
