// The scratch folder of the ecsim tests, and their whole-file text reads and writes.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/scratch_dir.h"

namespace ecsim_test {

using test_support::ScratchDir;

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace ecsim_test
