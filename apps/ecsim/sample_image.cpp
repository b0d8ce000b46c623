#include "apps/ecsim/sample_image.h"

namespace ecsim {

namespace {

bool place(std::vector<uint8_t>& bytes, uint32_t at, const std::string& text) {
  if (at > bytes.size() || text.size() > bytes.size() - at) return false;
  std::copy(text.begin(), text.end(), bytes.begin() + at);
  return true;
}

}  // namespace

SampleImage make_sample_image(const ImageRecipe& recipe) {
  SampleImage image;
  if (recipe.size == 0 || recipe.size > 16 * 1024 * 1024) {
    image.error = "--size must be between 1 and 16777216 bytes";
    return image;
  }
  image.bytes.resize(recipe.size);
  uint32_t state = recipe.seed * 2654435761u + 12345u;
  for (uint8_t& byte : image.bytes) {
    switch (recipe.fill) {
      case ImageRecipe::Fill::Erased:
        byte = 0xFF;
        break;
      case ImageRecipe::Fill::Zero:
        byte = 0x00;
        break;
      case ImageRecipe::Fill::Code:
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
        // Keep the filler from forming an auto-load signature or a tag by chance.
        if (byte == 0xA5 || byte == '$' || byte == ':') byte = 0x90;
        break;
    }
  }
  if (recipe.version && !place(image.bytes, recipe.version_at, "VER:" + *recipe.version + "$")) {
    image.error = "the version tag does not fit at its offset";
  } else if (recipe.project &&
             !place(image.bytes, recipe.project_at, "PRJ:" + *recipe.project + "$")) {
    image.error = "the project tag does not fit at its offset";
  } else if (recipe.chip && !place(image.bytes, recipe.chip_at, "ZT44" + *recipe.chip)) {
    image.error = "the chip tag does not fit at its offset";
  } else if (recipe.autoload_at &&
             !place(image.bytes, *recipe.autoload_at, std::string("\xA5\xA5\x00\x85", 4))) {
    image.error = "the auto-load signature does not fit at its offset";
  }
  if (!image.error.empty()) image.bytes.clear();
  return image;
}

}  // namespace ecsim
