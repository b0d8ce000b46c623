// Sample ROM images for the virtual notebook: firmware-like filler with the tags the programs
// look for at chosen offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ecsim {

struct ImageRecipe {
  uint32_t size = 65536;
  std::optional<std::string> version = "1.23";  // "VER:" value; nothing: no tag
  uint32_t version_at = 0x0100;
  std::optional<std::string> project = "ZY1400";  // the default notebook's project
  uint32_t project_at = 0x0140;
  std::optional<std::string> chip = "10";  // the two characters after "ZT44"
  uint32_t chip_at = 0x0180;
  std::optional<uint32_t> autoload_at;  // A5 A5 00 85 signature
  enum class Fill { Code, Erased, Zero } fill = Fill::Code;
  uint32_t seed = 1;
};

// The image, or an error naming the field that does not fit.
struct SampleImage {
  std::vector<uint8_t> bytes;
  std::string error;
};

SampleImage make_sample_image(const ImageRecipe& recipe);

}  // namespace ecsim
