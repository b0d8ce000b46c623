// Numbers as ecsim's command line writes them: decimal, 0x hex, hex bytes, and checked products.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ecsim {

// A number written in decimal or with a 0x prefix in hexadecimal; nothing for anything else
// (a sign, a stray character) or a value past 64 bits.
std::optional<uint64_t> parse_number(const std::string& text);

// One or two hex digits, with or without a 0x prefix ("EF", "0xEF", "0Xe").
std::optional<uint8_t> parse_hex_byte(const std::string& text);

// a * b, or nothing when the product does not fit in 64 bits.
std::optional<uint64_t> multiply(uint64_t a, uint64_t b);

}  // namespace ecsim
