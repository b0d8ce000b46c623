// Test data: pseudo-random bytes (xorshift) without 0xA5, so that no auto-load signature turns
// up by chance. The same seed gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

inline std::vector<uint8_t> pattern_bytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = seed;
  for (uint8_t& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state >> 24);
    if (byte == 0xA5) byte = 0x5A;
  }
  return bytes;
}

}  // namespace test_support
