// The machine that platform operations act on, and how a program is stopped from inside them.
#pragma once

#include <string>

#include "platform/sim/runner.h"

namespace sim {

// Thrown by platform operations to end the program; caught by the runner. The hosted builds
// compile the core with exceptions (cmake/Core.cmake), so this unwinds through its frames as
// through any other; the core has no cleanups, so nothing of it runs on the way, as a real
// program ends.
struct ProgramStop {
  RunResult::Kind kind;
  int status;
  std::string reason;
};

Machine& bound_machine();
Machine*& bound_machine_slot();

// Ends the program when the machine can no longer run it: power gone, or time run out.
void check_running(Machine& machine);

}  // namespace sim
