// The programs ecsim can run, by name (any case).
#pragma once

#include <cstdint>
#include <string>

#include "platform/sim/runner.h"

namespace ecsim {

struct Program {
  const char* name;
  sim::ProgramEntry entry;
  uint32_t attempts;  // program-and-verify attempts at a block before it gives up
};

// The program called `name` in any case, or nullptr.
const Program* find_program(const std::string& name);
std::string program_names();

}  // namespace ecsim
