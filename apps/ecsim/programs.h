// The programs ecsim can run, by name (any case), and what ecsim needs to know of each: where its
// command line names the image, how many attempts it gives a block, and which files it writes
// itself, which no output of ecsim may be.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/runner.h"

namespace ecsim {

struct Program {
  const char* name;
  sim::ProgramEntry entry;
  int image_argument;     // the argument that names the image (argv[0] is the program's name)
  uint32_t attempts;      // program-and-verify attempts at a block before it gives up
  const char* read_back;  // the file it writes itself in its folder, or nullptr
  const char* read_back_temporary;  // the first name it writes that file under before it
                                    // replaces it; three digits from `temporary_digits` count up
  uint8_t temporary_digits;
};

// The program called `name` in any case, or nullptr.
const Program* find_program(const std::string& name);
std::string program_names();

// The image the program's command line names (program_line[0] is the program), or nothing.
std::optional<std::string> image_argument(const Program& program,
                                          const std::vector<std::string>& program_line);

// Whether `file_name` (a name without folder) is one of the temporary names of the program's
// read-back.
bool is_read_back_temporary(const Program& program, const std::string& file_name);

}  // namespace ecsim
