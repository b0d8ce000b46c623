/*
 * Summarises an EC's flash after a run in one line. The flash is reported as untouched, blank, or
 * compared byte by byte with the image the program was given, followed by attempt and erase counts
 * and a CRC-32. read_image loads the image only when it is a regular file within a size limit, and
 * leaves the bytes empty otherwise. describe_ec_flash gathers the EC's counters into a FlashState,
 * describe_flash chooses the wording, and compare picks between blank, changed, equal and
 * differing.
 */
#include "apps/ecsim/flash_summary.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <system_error>

#include "apps/ecsim/machine_setup.h"
#include "apps/ecsim/words.h"

namespace ecsim {

namespace {

constexpr uint8_t ERASED = 0xFF;

std::string address(size_t at) {
  char text[16];
  // At least six uppercase hex digits: 8192 gives "0x002000".
  std::snprintf(text, sizeof text, "0x%06zX", at);
  return text;
}

std::string bytes(size_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string compare(const std::vector<uint8_t>& flash, const ImageFile& image) {
  const auto is_erased = [](uint8_t byte) { return byte == ERASED; };
  const auto first_written = std::find_if_not(flash.begin(), flash.end(), is_erased);
  if (first_written == flash.end()) return "blank";
  // Counts the non-0xFF bytes from the first written one onwards. A flash erased except for one
  // byte at 0x2000 gives first_written 0x2000 and written 1.
  const auto written = static_cast<size_t>(flash.end() - first_written -
                                           std::count(first_written, flash.end(), ERASED));
  const std::string blank_except = "blank except at " +
                                   address(static_cast<size_t>(first_written - flash.begin())) +
                                   " (" + bytes(written) + ")";
  // An image that was not read, or one larger than the flash, cannot be compared position by
  // position, so any written flash is just "changed".
  if (image.bytes.empty() || image.bytes.size() > flash.size()) return "changed";
  const auto image_end = flash.begin() + static_cast<std::ptrdiff_t>(image.bytes.size());
  const auto differs = std::mismatch(flash.begin(), image_end, image.bytes.begin());
  if (differs.first != image_end) {
    // The number of differing positions within the image's length, summed by inner_product with a
    // not-equal test.
    const auto count = static_cast<size_t>(
        std::inner_product(flash.begin(), image_end, image.bytes.begin(), size_t{0}, std::plus<>(),
                           [](uint8_t a, uint8_t b) { return a != b ? 1 : 0; }));
    // Whichever says it in fewer bytes: a flash erased after the last failure, with a stuck
    // byte, is nearer blank than the image.
    if (written < count) return blank_except;
    return "differs from " + image.name + " at " +
           address(static_cast<size_t>(differs.first - flash.begin())) + " (" + bytes(count) + ")";
  }
  // The image covers the whole flash, so nothing is left to check after it.
  if (image_end == flash.end()) return "= " + image.name;
  const auto not_erased = std::find_if_not(image_end, flash.end(), is_erased);
  if (not_erased == flash.end()) return "= " + image.name + ", rest erased";
  return "= " + image.name + ", rest not erased from " +
         address(static_cast<size_t>(not_erased - flash.begin()));
}

}  // namespace

ImageFile read_image(const std::string& name, const std::filesystem::path& path, size_t largest) {
  ImageFile image{printable(name), {}};
  std::error_code error;
  // Filesystem errors land in `error` instead of throwing. A missing or unreadable path returns
  // the image with no bytes but still with its printable name.
  if (!std::filesystem::is_regular_file(path, error)) return image;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > largest) return image;
  std::ifstream in(path, std::ios::binary);
  image.bytes.resize(static_cast<size_t>(size));
  // A short or failed read clears the bytes, so a partly read image counts as not read.
  if (!in.read(reinterpret_cast<char*>(image.bytes.data()), static_cast<std::streamsize>(size))) {
    image.bytes.clear();
  }
  return image;
}

std::string describe_flash(const FlashState& state, const ImageFile& image) {
  const std::string ec = std::string(state.ec) + " flash ";
  // Untouched needs no erase, no data byte and contents equal to the flash before the run. Any one
  // of these alone rules it out.
  if (state.erases == 0 && state.data_bytes == 0 && state.flash == state.before) {
    return ec + "untouched";
  }
  char crc[16];
  // The checksum is printed as eight uppercase hex digits.
  std::snprintf(crc, sizeof crc, "%08X", crc32(state.flash));
  std::string counts;
  if (state.attempts > 0) {
    counts = std::to_string(state.attempts) + (state.attempts == 1 ? " attempt, " : " attempts, ");
  }
  counts += std::to_string(state.erases) + (state.erases == 1 ? " erase" : " erases");
  return ec + compare(state.flash, image) + " (" + counts + ", crc32 " + crc + ")";
}

std::string describe_ec_flash(const sim::Ec& ec, const std::vector<uint8_t>& before,
                              const ImageFile& image) {
  // FlashState holds references to ec.flash() and `before`. It lives only for this call, so both
  // stay valid while describe_flash reads them.
  return describe_flash({.ec = ec.config().name,
                         .flash = ec.flash(),
                         .before = before,
                         .erases = ec.erase_count(),
                         .data_bytes = ec.flash_data_bytes(),
                         .attempts = ec.block0_program_frames()},
                        image);
}

}  // namespace ecsim
