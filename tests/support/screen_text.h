// Text read off the virtual notebook's screen, as code page 437 bytes.
#pragma once

#include <cstddef>
#include <string>

#include "sim/console.h"

namespace test_support {

// `length` characters of the screen from (column, row), both from 1; fewer at the row's end.
inline std::string console_text(const sim::Console& console, int column, int row, size_t length) {
  return console.row_bytes(row).substr(static_cast<size_t>(column - 1), length);
}

// The text without its trailing blanks.
inline std::string rtrim(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace test_support
