// The files that keep an EC's flash from one ecsim run to the next (--flash, --flash2).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/ec.h"

namespace ecsim {

// Loads the EC's flash from the file when it exists; the flash stays erased when it does not.
// The error names the option, the file and what is wrong (its size, or the host's reason).
std::optional<std::string> load_flash(sim::Ec& ec, const std::string& path, const char* option);

// Puts `bytes` in the file so that it holds either its old contents or all of the new ones,
// whatever fails: they are written to a new file beside it (same folder, a name no other file
// has), flushed to the disk, and that file is renamed over the old one (through a symbolic link,
// the file it points to). On failure the new file is removed, the old one is as it was, and the
// error names the file and the host's reason.
std::optional<std::string> replace_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace ecsim
