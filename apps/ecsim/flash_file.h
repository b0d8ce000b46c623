// The files that keep an EC's flash from one ecsim run to the next (--flash, --flash2).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apps/ecsim/save_file.h"  // replace_file saves them
#include "sim/ec.h"

namespace ecsim {

// Loads the EC's flash from the file when it exists; the flash stays erased when it does not.
// The error names the option, the file and what is wrong (its size, or the host's reason).
std::optional<std::string> load_flash(sim::Ec& ec, const std::string& path, const char* option);

}  // namespace ecsim
