// The options that describe the virtual notebook's EC models and their flashes, taken alike by
// a run (ecsim PROGRAM) and by the bridge (ecsim ec-bridge).
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace ecsim {

struct EcOptions {
  std::string ec_project;
  std::string ec_version;
  std::string ec2_project;
  std::string ec2_version;
  bool no_ac = false;
  std::string maker;
  std::string flash;
  std::string flash2;
  std::string power_delay_ms;
  std::vector<std::string> faults;
};

// Adds --ec-project, --ec-version, --ec2-project, --ec2-version, --no-ac, --maker, --flash,
// --flash2, --power-delay-ms and --fault, whose help is `fault_help`.
void add_ec_options(CLI::App& app, EcOptions& options, const std::string& fault_help);

// Sets the EC models up as the options say: their answers, the AC adapter, the maker, the power
// delay, the faults, and the flashes loaded from their files. An error names the option.
std::optional<std::string> set_up_ecs(sim::Machine& machine, const CLI::App& app,
                                      const EcOptions& options);

}  // namespace ecsim
