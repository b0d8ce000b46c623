// What a run did to each EC's flash, in the words of the summary line: compared with the image
// the program was given ("EC1 flash = rom.bin, rest erased"), not only as a checksum.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/ec.h"

namespace ecsim {

// The image a program was given, as far as ecsim can read it.
struct ImageFile {
  std::string name;            // as on the command line, control characters escaped
  std::vector<uint8_t> bytes;  // empty: not read (missing, not a regular file, too large)
};

// Reads the image `name` at `path` for the comparison: only a regular file no larger than
// `largest` bytes (a FIFO would block, a pipe was read by the program already).
ImageFile read_image(const std::string& name, const std::filesystem::path& path, size_t largest);

// The state of one EC's flash after the run:
//   "EC1 flash untouched"                          no erase and no data byte, the flash as before
//   "EC1 flash blank"                              erased everywhere
//   "EC1 flash = rom.bin, rest erased"             the image at 0, 0xFF after it
//   "EC1 flash = rom.bin"                          the image fills the flash
//   "EC1 flash = rom.bin, rest not erased from 0x010000"
//   "EC1 flash differs from rom.bin at 0x002000 (1 byte)"
//   "EC1 flash blank except at 0x002000 (1 byte)"  nearer blank than the image
//   "EC1 flash changed"                            no image to compare with
// followed by the attempts (program frames for block 0) and erases the EC took and the flash's
// CRC-32: " (11 attempts, 12 erases, crc32 48D02D8F)"; no attempts are named when there were none.
struct FlashState {
  const char* ec;
  const std::vector<uint8_t>& flash;
  const std::vector<uint8_t>& before;
  uint32_t erases;
  uint64_t data_bytes;
  uint32_t attempts = 0;
};
std::string describe_flash(const FlashState& state, const ImageFile& image);

// describe_flash for one EC model, with its counts.
std::string describe_ec_flash(const sim::Ec& ec, const std::vector<uint8_t>& before,
                              const ImageFile& image);

}  // namespace ecsim
