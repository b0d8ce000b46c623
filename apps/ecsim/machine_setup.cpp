/*
 * Turns option text into machine settings and key presses. The set_ functions either change the
 * machine and return nothing, or leave it untouched and return a message built by bad. parse_keys
 * maps names and single characters to scan codes through scan_code_for, and crc32 checksums a byte
 * block.
 */
#include "apps/ecsim/machine_setup.h"

#include <array>
#include <cctype>

#include "apps/ecsim/numbers.h"
#include "apps/ecsim/words.h"

namespace ecsim {

namespace {

// bad("--maker", "zz", "expected a hex byte") gives "--maker 'zz': expected a hex byte".
std::string bad(const char* option, const std::string& value, const std::string& why) {
  return std::string(option) + " '" + value + "': " + why;
}

}  // namespace

std::optional<std::string> set_memory(sim::Machine& machine, const std::string& kib) {
  const auto value = parse_number(kib);
  if (!value) return bad("--memory", kib, "expected a number of KiB");
  const auto bytes = multiply(*value, 1024);
  // When multiply gives no result, the value is reported as too large.
  if (!bytes) {
    return bad("--memory", kib, "too large (at most " + std::to_string(MAX_MEMORY_KIB) + " KiB)");
  }
  machine.memory().set_capacity(*bytes);
  return std::nullopt;
}

std::optional<std::string> set_power_delay(sim::Machine& machine, const std::string& ms) {
  const auto value = parse_number(ms);
  if (!value) return bad("--power-delay-ms", ms, "expected a number of milliseconds");
  // The cap keeps the product below within 64 bits: the largest, 86 400 000 ms, becomes 86 400 000
  // 000 us.
  if (*value > MAX_POWER_DELAY_MS) {
    return bad("--power-delay-ms", ms,
               "more than a day (at most " + std::to_string(MAX_POWER_DELAY_MS) + ")");
  }
  machine.power().set_delay_us(*value * 1000);
  return std::nullopt;
}

std::optional<std::string> set_maker(sim::Machine& machine, const std::string& hex) {
  const auto code = parse_hex_byte(hex);
  if (!code) return bad("--maker", hex, "expected a hex byte (EF or 0xEF)");
  machine.ec1().set_maker_code(*code);
  return std::nullopt;
}

std::optional<uint8_t> scan_code_for(char c) {
  // US layout, set 1: each row of keys in order, shifted and unshifted alike.
  struct Row {
    uint8_t first;
    const char* plain;
    const char* shifted;
  };
  // Each row's characters take consecutive codes from first: 'w' sits at index 1 of the second
  // row, so 0x10 + 1 = 0x11. A shifted character gets the same code as its plain one.
  static const Row ROWS[] = {
      {0x02, "1234567890-=", "!@#$%^&*()_+"},
      {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
      {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
      {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
  };
  for (const Row& row : ROWS) {
    for (uint8_t i = 0; row.plain[i] != '\0'; ++i) {
      if (c == row.plain[i] || c == row.shifted[i]) return static_cast<uint8_t>(row.first + i);
    }
  }
  if (c == ' ') return 0x39;
  if (c == '\r' || c == '\n') return 0x1C;
  if (c == 0x1B) return 0x01;
  if (c == '\t') return 0x0F;
  if (c == 0x7F || c == '\b') return 0x0E;
  return std::nullopt;
}

KeyList parse_keys(const std::string& list) {
  KeyList keys;
  for (const std::string& key : split(list, ',')) {
    std::string lower;
    for (char c : key)
      lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::optional<uint8_t> code;
    if (lower == "enter" || lower == "return") {
      code = 0x1C;
    } else if (lower == "esc" || lower == "escape") {
      code = 0x01;
    } else if (lower == "space") {
      code = 0x39;
    } else if (key.size() == 1) {
      code = scan_code_for(key[0]);
    }
    if (!code) {
      keys.error = "--keys: unknown key '" + key + "' (y, n, enter, esc, space or one character)";
      // Stops at the first unknown key; scan_codes keeps the codes of the keys before it.
      return keys;
    }
    keys.scan_codes.push_back(*code);
  }
  return keys;
}

uint32_t crc32(const std::vector<uint8_t>& data) {
  // Built once, on the first call: each entry is its byte value put through eight shift steps with
  // the reflected polynomial.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // Starts at all ones and is inverted at the end, so an empty block gives 0.
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t byte : data)
    crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace ecsim
