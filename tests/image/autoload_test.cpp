// The auto-load patch: the two bytes of the first auto-load signature in the low half that the
// /ad, /an and /af options set, and nothing else, never outside the half.
#include <algorithm>
#include <memory>

#include "image/autoload.h"
#include "image_fixture.h"

namespace {

constexpr uint8_t SIGNATURE[] = {0xA5, 0xA5, 0x00, 0x85};

// Half 0 with guard bytes right behind it: the patch must neither read a signature out of them
// nor write into them.
struct GuardedHalf {
  uint8_t half[HALF_SIZE];
  uint8_t guard[16];
};

class AutoloadPatch : public ::testing::Test {
 protected:
  AutoloadPatch() { reset(); }

  // Filler without a signature, and guards that would complete one.
  void reset() {
    const Bytes bytes = filler(HALF_SIZE);
    std::copy(bytes.begin(), bytes.end(), memory_->half);
    std::fill(std::begin(memory_->guard), std::end(memory_->guard), AUTOLOAD_END);
  }

  void put(size_t offset, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), memory_->half + offset);
  }

  // Applies the patch and expects exactly `changes` (offset, new value) in the half.
  void expect_patch(AutoloadMode mode, SizeMode size, const char* message,
                    std::initializer_list<std::pair<size_t, uint8_t>> changes) {
    GuardedHalf expected = *memory_;
    for (const auto& [offset, value] : changes)
      expected.half[offset] = value;
    const char* shown = apply_autoload_patch(memory_->half, mode, size);
    if (message == nullptr) {
      EXPECT_EQ(shown, nullptr) << shown;
    } else {
      EXPECT_STREQ(shown, message);
    }
    for (size_t i = 0; i < HALF_SIZE; ++i)
      ASSERT_EQ(memory_->half[i], expected.half[i]) << "byte 0x" << std::hex << i;
    EXPECT_TRUE(std::equal(std::begin(memory_->guard), std::end(memory_->guard),
                           std::begin(expected.guard)))
        << "written past the half";
  }

  std::unique_ptr<GuardedHalf> memory_ = std::make_unique<GuardedHalf>();
};

TEST_F(AutoloadPatch, WritesTheModesTwoBytesAtTheSignature) {
  struct Case {
    AutoloadMode mode;
    SizeMode size;
    uint8_t first;
    uint8_t second;
    const char* message;
  };
  const Case cases[] = {
      {AutoloadMode::Disable, SizeMode::Size64K, 0x94, 0x00, "AutoLoad Disable"},
      {AutoloadMode::Disable, SizeMode::Size128K, 0x94, 0x00, "AutoLoad Disable"},
      {AutoloadMode::On, SizeMode::Size64K, 0x94, 0x3F, "AutoLoad On"},
      {AutoloadMode::On, SizeMode::Size128K, 0x94, 0x7F, "AutoLoad On"},
      {AutoloadMode::Off, SizeMode::Size64K, 0xB5, 0xAA, "AutoLoad Off"},
      {AutoloadMode::Off, SizeMode::Size128K, 0xB5, 0xAA, "AutoLoad Off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    reset();
    put(0x100, {0xA5, 0xA5, 0x00, 0x85});
    expect_patch(c.mode, c.size, c.message, {{0x102, c.first}, {0x108, c.second}});
  }
}

TEST_F(AutoloadPatch, ChangesNothingWithoutAModeOrASignature) {
  struct Case {
    const char* what;
    AutoloadMode mode;
    Bytes bytes;
  };
  const Case cases[] = {
      {"no mode", AutoloadMode::None, {0xA5, 0xA5, 0x00, 0x85}},
      {"no signature", AutoloadMode::Disable, {}},
      {"no signature", AutoloadMode::On, {}},
      {"no signature", AutoloadMode::Off, {}},
      {"0x85 one byte early", AutoloadMode::Disable, {0xA5, 0xA5, 0x85, 0x00}},
      {"0x85 one byte late", AutoloadMode::Disable, {0xA5, 0xA5, 0x00, 0x00, 0x85}},
      {"one 0xA5 only", AutoloadMode::Disable, {0xA5, 0x00, 0xA5, 0x85}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    put(0x100, c.bytes);
    expect_patch(c.mode, SizeMode::Size128K, nullptr, {});
  }
}

TEST_F(AutoloadPatch, PatchesOnlyTheFirstSignature) {
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, Bytes>> bytes;
    size_t first_patch;
  };
  const Case cases[] = {
      {"seven 0xA5 then 0x85", {{0x200, {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0x85}}}, 0x206},
      {"two signatures",
       {{0x300, {0xA5, 0xA5, 0x00, 0x85}}, {0x100, {0xA5, 0xA5, 0x00, 0x85}}},
       0x102},
      {"the byte before 0x85 is not looked at", {{0x100, {0xA5, 0xA5, 0xA5, 0x85}}}, 0x102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    for (const auto& [offset, bytes] : c.bytes)
      put(offset, bytes);
    expect_patch(AutoloadMode::Off, SizeMode::Size64K, "AutoLoad Off",
                 {{c.first_patch, 0xB5}, {c.first_patch + 6, 0xAA}});
  }
}

TEST_F(AutoloadPatch, CountsOnlyASignatureWhoseSecondPatchByteLiesInTheHalf) {
  struct Case {
    size_t offset;
    bool patched;
  };
  const Case cases[] = {
      {0, true},
      {HALF_SIZE - 9, true},  // second patch byte is the half's last byte
      {HALF_SIZE - 8, false},
      {HALF_SIZE - 4, false},  // the whole signature inside, its second patch byte not
      {HALF_SIZE - 3, false},  // 0x85 would be the first guard byte
      {HALF_SIZE - 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    reset();
    const size_t inside = std::min(sizeof SIGNATURE, HALF_SIZE - c.offset);
    std::copy(SIGNATURE, SIGNATURE + inside, memory_->half + c.offset);
    if (c.patched) {
      expect_patch(AutoloadMode::Disable, SizeMode::Size64K, "AutoLoad Disable",
                   {{c.offset + 2, 0x94}, {c.offset + 8, 0x00}});
    } else {
      expect_patch(AutoloadMode::Disable, SizeMode::Size64K, nullptr, {});
    }
  }
}

}  // namespace
