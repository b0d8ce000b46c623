#include "image/autoload.h"

namespace {

struct Patch {
  uint8_t first;
  uint8_t second_64k;
  uint8_t second_128k;
  const char* message;
};

constexpr Patch PATCHES[] = {
    {0x94, 0x00, 0x00, "AutoLoad Disable"},  // /ad
    {0x94, 0x3F, 0x7F, "AutoLoad On"},       // /an
    {0xB5, 0xAA, 0xAA, "AutoLoad Off"},      // /af
};

}  // namespace

const char* apply_autoload_patch(uint8_t* half0, AutoloadMode mode, SizeMode size) {
  if (mode == AutoloadMode::None) return nullptr;
  const Patch& patch = PATCHES[static_cast<uint8_t>(mode) - 1];
  for (uint32_t i = 0; i + AUTOLOAD_SECOND_PATCH < HALF_SIZE; ++i) {
    if (half0[i] == AUTOLOAD_MARK && half0[i + 1] == AUTOLOAD_MARK &&
        half0[i + 3] == AUTOLOAD_END) {
      half0[i + 2] = patch.first;
      half0[i + AUTOLOAD_SECOND_PATCH] =
          size == SizeMode::Size128K ? patch.second_128k : patch.second_64k;
      return patch.message;
    }
  }
  return nullptr;
}
