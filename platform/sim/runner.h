// Runs a program (or any routine of the core) on a virtual notebook and reports how it ended.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace sim {

struct RunResult {
  enum class Kind { Exited, Hang, PoweredOff, Rebooted };
  Kind kind = Kind::Exited;
  int status = 0;      // exit status when Exited
  std::string reason;  // why the model stopped the program, for anything but Exited
  int files_left_open = 0;
  int blocks_left = 0;        // memory blocks the program did not release
  uint64_t bad_releases = 0;  // releases of memory the program did not hold (double or unknown)

  bool exited(int expected_status) const {
    return kind == Kind::Exited && status == expected_status;
  }
};

const char* run_kind_name(RunResult::Kind kind);

using ProgramEntry = int (*)(int argc, char** argv);

// Runs `entry` with `args` (args[0] is the program name) until it returns, calls program_exit,
// hangs or loses power. Afterwards the machine is left as the program left it, except that the
// files it left open are closed and its memory is released, as an operating system would.
RunResult run_program(Machine& machine, ProgramEntry entry, const std::vector<std::string>& args);

// The same for a routine of the core; a normal return counts as exit status 0.
RunResult run_routine(Machine& machine, const std::function<void()>& routine);

// While it lives, every platform operation acts on `machine`.
class MachineBinding {
 public:
  explicit MachineBinding(Machine& machine);
  ~MachineBinding();
  MachineBinding(const MachineBinding&) = delete;
  MachineBinding& operator=(const MachineBinding&) = delete;

 private:
  Machine* previous_;
};

}  // namespace sim
