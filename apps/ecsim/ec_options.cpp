/*
 * Registers the EC options on the parser, then applies the parsed values to the machine's two EC
 * models. add_ec_options must run before parsing, because set_up_ecs reads both the filled
 * EcOptions and the parser's own counts. Text options are applied only when non-empty, while
 * --maker and --power-delay-ms are applied whenever they were given. set_up_ecs returns the first
 * error and skips every later step.
 */
#include "apps/ecsim/ec_options.h"

#include "apps/ecsim/faults.h"
#include "apps/ecsim/flash_file.h"
#include "apps/ecsim/machine_setup.h"

namespace ecsim {

void add_ec_options(CLI::App& app, EcOptions& options, const std::string& fault_help) {
  app.add_option("--ec-project", options.ec_project, "Project the main EC reports (default ZY1400)")
      ->type_name("TEXT");
  app.add_option("--ec-version", options.ec_version, "Version the main EC reports (default 02.05)");
  app.add_option("--ec2-project", options.ec2_project, "Project the second EC reports");
  app.add_option("--ec2-version", options.ec2_version, "Version the second EC reports");
  app.add_flag("--no-ac", options.no_ac, "No AC adapter");
  app.add_option("--maker", options.maker,
                 "Flash maker code of the main EC, hex: C2 or 0xC2 (default)")
      ->type_name("HEX");
  app.add_option("--flash", options.flash,
                 "Main EC flash, loaded if it exists and saved at the end")
      ->type_name("FILE");
  app.add_option("--flash2", options.flash2, "Second EC flash, likewise")->type_name("FILE");
  app.add_option("--power-delay-ms", options.power_delay_ms,
                 "EC delay before a power command acts, ms (default 3000; 0 to " +
                     std::to_string(MAX_POWER_DELAY_MS) + ": a day)")
      ->type_name("MS");
  // Because extra arguments are disallowed, each --fault takes exactly one word, so several faults
  // mean repeating the option.
  app.add_option("--fault", options.faults, fault_help)
      ->allow_extra_args(false)
      ->type_name("FAULT");
}

std::optional<std::string> set_up_ecs(sim::Machine& machine, const CLI::App& app,
                                      const EcOptions& options) {
  if (!options.ec_project.empty()) machine.ec1().set_project(options.ec_project);
  if (!options.ec_version.empty()) machine.ec1().set_version(options.ec_version);
  if (!options.ec2_project.empty()) machine.ec2().set_project(options.ec2_project);
  if (!options.ec2_version.empty()) machine.ec2().set_version(options.ec2_version);
  if (options.no_ac) machine.ec1().set_ac_present(false);
  // Checked through the parser's count rather than for emptiness, so set_maker runs, and may
  // reject the text, whenever the option appears at all.
  if (app.count("--maker") > 0) {
    if (auto error = set_maker(machine, options.maker)) return error;
  }
  if (app.count("--power-delay-ms") > 0) {
    if (auto error = set_power_delay(machine, options.power_delay_ms)) return error;
  }
  // Faults are applied on every call, even with an empty list, and before any flash file is read.
  // A fault error therefore returns before either flash is loaded.
  if (auto error = apply_faults(machine, options.faults)) return error;
  // An empty path means no flash file. load_flash treats a missing file as an erased flash, not an
  // error.
  if (!options.flash.empty()) {
    if (auto error = load_flash(machine.ec1(), options.flash, "--flash")) return error;
  }
  if (!options.flash2.empty()) {
    if (auto error = load_flash(machine.ec2(), options.flash2, "--flash2")) return error;
  }
  return std::nullopt;
}

}  // namespace ecsim
