// A virtual notebook with its own temporary directory for image files, and the byte helpers the
// image tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/runner.h"
#include "tests/support/image_bytes.h"
#include "tests/support/scratch_dir.h"

using Bytes = std::vector<uint8_t>;

// Firmware-like filler that holds no tag, signature or run of one value by chance.
inline Bytes filler(size_t size) {
  return test_support::filler_bytes(size);
}

inline void place(Bytes& bytes, size_t offset, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i)
    bytes.at(offset + i) = static_cast<uint8_t>(text[i]);
}

inline uint16_t sum16(const uint8_t* begin, const uint8_t* end) {
  return static_cast<uint16_t>(std::accumulate(begin, end, uint32_t{0}));
}

class ImageTest : public ::testing::Test {
 protected:
  ImageTest() { machine_.files().set_directory(dir_.path()); }

  void put(const std::string& name, const Bytes& bytes) { dir_.write_bytes(name, bytes); }

  // Runs `routine` on the notebook as the programs would; it must end normally, having closed
  // its files and released its memory.
  void run(const std::function<void()>& routine) {
    const sim::RunResult result = sim::run_routine(machine_, routine);
    EXPECT_TRUE(result.exited(0)) << sim::run_kind_name(result.kind) << ": " << result.reason;
    EXPECT_EQ(result.files_left_open, 0);
    EXPECT_EQ(result.blocks_left, 0);
    EXPECT_EQ(result.bad_releases, 0u) << "memory released that was not held";
  }

  test_support::ScratchDir dir_;
  sim::Machine machine_;
};
