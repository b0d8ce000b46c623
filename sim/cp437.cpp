#include "sim/cp437.h"

#include "charset/cp437.h"

namespace sim {

std::string cp437_to_utf8(uint8_t byte) {
  const char32_t c = CP437_UNICODE[byte];
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string cp437_to_utf8(const std::string& bytes) {
  std::string out;
  for (char c : bytes)
    out += cp437_to_utf8(static_cast<uint8_t>(c));
  return out;
}

}  // namespace sim
