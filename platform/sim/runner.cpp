#include "platform/sim/runner.h"

#include <cstdio>
#include <cstdlib>

#include "platform/sim/binding.h"

namespace sim {

Machine*& bound_machine_slot() {
  thread_local Machine* machine = nullptr;
  return machine;
}

Machine& bound_machine() {
  Machine* machine = bound_machine_slot();
  if (machine == nullptr) {
    std::fputs("platform operation called with no virtual notebook bound\n", stderr);
    std::abort();
  }
  return *machine;
}

MachineBinding::MachineBinding(Machine& machine) : previous_(bound_machine_slot()) {
  bound_machine_slot() = &machine;
}

MachineBinding::~MachineBinding() {
  bound_machine_slot() = previous_;
}

void check_running(Machine& machine) {
  switch (machine.power().state()) {
    case PowerState::Off:
      throw ProgramStop{RunResult::Kind::PoweredOff, 0, "the EC switched the machine off"};
    case PowerState::Rebooted:
      throw ProgramStop{RunResult::Kind::Rebooted, 0, "the EC restarted the machine"};
    default:
      break;
  }
  if (machine.clock().now_us() > machine.hang_after_us()) {
    throw ProgramStop{RunResult::Kind::Hang, 0,
                      "no end after " + std::to_string(machine.hang_after_us() / 1'000'000) +
                          " s of virtual time"};
  }
}

const char* run_kind_name(RunResult::Kind kind) {
  switch (kind) {
    case RunResult::Kind::Exited:
      return "exited";
    case RunResult::Kind::Hang:
      return "hang";
    case RunResult::Kind::PoweredOff:
      return "powered off";
    case RunResult::Kind::Rebooted:
      return "rebooted";
  }
  return "?";
}

RunResult run_routine(Machine& machine, const std::function<void()>& routine) {
  RunResult result;
  machine.memory().take_bad_releases();  // what happened before this run is not its doing
  {
    MachineBinding binding(machine);
    try {
      routine();
    } catch (const ProgramStop& stop) {
      result.kind = stop.kind;
      result.status = stop.status;
      result.reason = stop.reason;
    }
  }
  result.files_left_open = machine.files().close_all();
  result.blocks_left = machine.memory().release_all();
  result.bad_releases = machine.memory().take_bad_releases();
  return result;
}

RunResult run_program(Machine& machine, ProgramEntry entry, const std::vector<std::string>& args) {
  // A DOS argument vector: writable strings, ended by a null pointer.
  std::vector<std::vector<char>> storage;
  std::vector<char*> argv;
  for (const auto& arg : args) {
    storage.emplace_back(arg.begin(), arg.end());
    storage.back().push_back('\0');
  }
  for (auto& arg : storage)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  int status = 0;
  bool returned = false;
  RunResult result = run_routine(machine, [&] {
    status = entry(static_cast<int>(args.size()), argv.data());
    returned = true;
  });
  if (returned) result.status = status;
  return result;
}

}  // namespace sim
