// Code page 437 as the screen shows it, for dumps and terminals.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// The Unicode character a VGA text screen shows for a code page 437 byte (control bytes as their
// graphic forms, 0x00 as a blank).
char32_t cp437_to_unicode(uint8_t byte);
std::string cp437_to_utf8(uint8_t byte);
std::string cp437_to_utf8(const std::string& bytes);

}  // namespace sim
