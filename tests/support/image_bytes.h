// Bytes for test images: a firmware-like filler, and text placed into them (tags, signatures).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace test_support {

// Consecutive bytes differ by 7, so the filler never holds a tag, an auto-load signature (two
// 0xA5 in a row) or a run of one value.
inline std::vector<uint8_t> filler_bytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// Writes the text's characters into the bytes from `offset` on; what would fall past the end is
// left out.
inline void place_text(std::vector<uint8_t>& bytes, size_t offset, std::string_view text) {
  for (size_t i = 0; i < text.size() && offset + i < bytes.size(); ++i)
    bytes[offset + i] = static_cast<uint8_t>(text[i]);
}

}  // namespace test_support
