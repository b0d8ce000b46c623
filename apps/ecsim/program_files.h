// The files a program reads and writes itself, which no file ecsim writes at the end may be:
// ecsim would overwrite the image the summary compares with, or the read-back the user keeps, or
// the program would write a file that ecsim then overwrites.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apps/ecsim/paths.h"
#include "apps/ecsim/programs.h"
#include "sim/host_files.h"

namespace ecsim {

// The first file option given that is the program's image, the file it writes itself or one of
// that file's temporary names (in any spelling, or through a link), as an error naming both; or
// nothing. `files` are the virtual notebook's, where the program's names are looked up.
std::optional<std::string> check_program_files(const Program& program,
                                               const std::vector<std::string>& program_line,
                                               const sim::HostFiles& files,
                                               const std::vector<FileOption>& given);

}  // namespace ecsim
