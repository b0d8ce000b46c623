// Splitting ecsim's option values into their fields.
#pragma once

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

}  // namespace ecsim
