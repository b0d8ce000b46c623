// Splitting ecsim's option values into their fields, and showing a name from the command line.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace ecsim {

// The pieces of `text` between separators; empty pieces are kept ("a,,b" is three pieces).
inline std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == separator) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

// `text` with every control character written as \xNN, so that a name
// from the command line cannot move the cursor or change colours when it is shown.
inline std::string printable(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace ecsim
