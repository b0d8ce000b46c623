#include "apps/ecsim/numbers.h"

#include <cctype>
#include <limits>

namespace ecsim {

namespace {

bool has_hex_prefix(const std::string& text) {
  return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

std::optional<uint64_t> parse_digits(const std::string& text, size_t start, uint64_t base) {
  if (start >= text.size()) return std::nullopt;
  uint64_t value = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    uint64_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint64_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<uint64_t>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

}  // namespace

std::optional<uint64_t> parse_number(const std::string& text) {
  if (has_hex_prefix(text)) return parse_digits(text, 2, 16);
  return parse_digits(text, 0, 10);
}

std::optional<uint8_t> parse_hex_byte(const std::string& text) {
  const size_t start = has_hex_prefix(text) ? 2 : 0;
  if (text.size() - start > 2) return std::nullopt;
  const auto value = parse_digits(text, start, 16);
  if (!value) return std::nullopt;
  return static_cast<uint8_t>(*value);
}

std::optional<uint64_t> multiply(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::nullopt;
  return a * b;
}

}  // namespace ecsim
