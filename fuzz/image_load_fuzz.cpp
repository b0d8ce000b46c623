// An image file made from the input, taken the way the main EC tool takes it after the tag scan
// (which has a target of its own): length and size rule, halves, load, then the auto-load patch on
// a copy of half 0. Checks the halves against the file, the checksum, and that the patch changes
// exactly the two bytes of the first signature that lies wholly in the half, or nothing.
//
// Loading and patching go through every byte of 64 or 128 KiB, so one input is taken in one
// size mode and one auto-load mode only, both chosen by its first byte (which is also part of
// the file): over millions of inputs every combination meets every kind of file.
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "image/autoload.h"
#include "image/rom_image.h"
#include "image/size_rule.h"
#include "platform/files.h"
#include "platform/sim/runner.h"

namespace {

constexpr SizeMode SIZE_MODES[] = {SizeMode::Size64K, SizeMode::Size128K};
constexpr AutoloadMode AUTOLOAD_MODES[] = {AutoloadMode::None, AutoloadMode::Disable,
                                           AutoloadMode::On, AutoloadMode::Off};

// A half as the flash holds it erased.
const uint8_t* erased_half() {
  static const auto half = [] {
    auto bytes = std::make_unique<uint8_t[]>(HALF_SIZE);
    std::memset(bytes.get(), ERASED_BYTE, HALF_SIZE);
    return bytes;
  }();
  return half.get();
}

void check_halves(const RomImage& image, const RomImage& readback, const uint8_t* data,
                  size_t size) {
  size_t taken = 0;
  for (uint8_t k = 0; k < image.half_count; ++k) {
    const size_t start = size_t{k} * HALF_SIZE;
    const size_t in_file = size > start ? size - start : 0;
    const size_t expected = in_file < HALF_SIZE ? in_file : HALF_SIZE;
    FUZZ_CHECK(image.bytes_read[k] == expected);
    if (expected > 0) FUZZ_CHECK(std::memcmp(image.halves[k], data + start, expected) == 0);
    FUZZ_CHECK(std::memcmp(image.halves[k] + expected, erased_half(), HALF_SIZE - expected) == 0);
    taken += expected;
  }
  FUZZ_CHECK(image.checksum == fuzz::sum16(data, taken));
  for (uint8_t k = 0; k < readback.half_count; ++k)
    FUZZ_CHECK(std::memcmp(readback.halves[k], erased_half(), HALF_SIZE) == 0);
}

// The first offset whose signature and both patch bytes lie in the half, or -1.
long first_signature(const uint8_t* half) {
  for (size_t i = 0; i + AUTOLOAD_SECOND_PATCH < HALF_SIZE; ++i) {
    if (half[i] == 0xA5 && half[i + 1] == 0xA5 && half[i + 3] == 0x85) return static_cast<long>(i);
  }
  return -1;
}

void check_patch(const uint8_t* half0, AutoloadMode mode, SizeMode size) {
  const long at = first_signature(half0);
  // A buffer of exactly one half, so that ASan sees any access outside it.
  const std::unique_ptr<uint8_t[]> copy(new uint8_t[HALF_SIZE]);
  std::memcpy(copy.get(), half0, HALF_SIZE);
  const char* message = apply_autoload_patch(copy.get(), mode, size);
  const bool patched = mode != AutoloadMode::None && at >= 0;
  FUZZ_CHECK((message != nullptr) == patched);
  if (!patched) {
    FUZZ_CHECK(std::memcmp(copy.get(), half0, HALF_SIZE) == 0);
    return;
  }
  // Every byte but the two patch bytes as it was.
  const size_t first = static_cast<size_t>(at) + 2;
  const size_t second = static_cast<size_t>(at) + AUTOLOAD_SECOND_PATCH;
  FUZZ_CHECK(std::memcmp(copy.get(), half0, first) == 0);
  FUZZ_CHECK(std::memcmp(copy.get() + first + 1, half0 + first + 1, second - first - 1) == 0);
  FUZZ_CHECK(std::memcmp(copy.get() + second + 1, half0 + second + 1, HALF_SIZE - second - 1) == 0);
  switch (mode) {
    case AutoloadMode::Disable:
      FUZZ_CHECK(copy[first] == 0x94 && copy[second] == 0x00);
      FUZZ_CHECK(std::strcmp(message, "AutoLoad Disable") == 0);
      break;
    case AutoloadMode::On:
      FUZZ_CHECK(copy[first] == 0x94);
      FUZZ_CHECK(copy[second] == (size == SizeMode::Size128K ? 0x7F : 0x3F));
      FUZZ_CHECK(std::strcmp(message, "AutoLoad On") == 0);
      break;
    case AutoloadMode::Off:
      FUZZ_CHECK(copy[first] == 0xB5 && copy[second] == 0xAA);
      FUZZ_CHECK(std::strcmp(message, "AutoLoad Off") == 0);
      break;
    case AutoloadMode::None:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t selector = size > 0 ? data[0] : 0;
  const SizeMode mode = SIZE_MODES[selector & 1];
  const AutoloadMode autoload = AUTOLOAD_MODES[(selector >> 1) & 3];

  fuzz::Notebook& notebook = fuzz::notebook();
  notebook.put("rom.bin", data, size);
  const sim::RunResult result = sim::run_routine(notebook.machine(), [&] {
    const FileHandle file = file_open_read("rom.bin");
    FUZZ_CHECK(file != FILE_INVALID);
    int32_t length = -1;
    FUZZ_CHECK(measure_image_length("rom.bin", &length));
    FUZZ_CHECK(length == static_cast<int32_t>(size));
    FUZZ_CHECK((check_image_size(length, SizeMode::Size64K) == SizeVerdict::Accepted) ==
               (size <= 65536));
    FUZZ_CHECK((check_image_size(length, SizeMode::Size128K) == SizeVerdict::Accepted) ==
               (size >= 65536 && size <= 131072));

    RomImage image;
    RomImage readback;
    FUZZ_CHECK(obtain_halves(&image, mode) && obtain_halves(&readback, mode));
    FUZZ_CHECK(load_image(file, &image, &readback));
    check_halves(image, readback, data, size);
    check_patch(image.halves[0], autoload, mode);
    release_halves(&image);
    release_halves(&readback);
    file_close(file);
  });
  FUZZ_CHECK(result.exited(0));
  FUZZ_CHECK(result.files_left_open == 0 && result.blocks_left == 0);
  return 0;
}
