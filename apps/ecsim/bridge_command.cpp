/*
 * Serves the machine's two EC models over a shared memory file until a signal, a protocol error or
 * a truncated file stops it, then saves the flash files and reports on standard error. The flow
 * runs in order: parse and check options, set up the ECs and snapshot their flashes, open the
 * shared page, install the stop handlers, serve, bring the EC clock up to date, save, summarise
 * and pick the exit status. The two signal flags are the only state shared with the serving loop.
 * Everything that can fail as a usage error happens before serving starts.
 */
#include "apps/ecsim/bridge_command.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "apps/ecsim/ec_bridge.h"
#include "apps/ecsim/ec_options.h"
#include "apps/ecsim/faults.h"
#include "apps/ecsim/flash_file.h"
#include "apps/ecsim/flash_summary.h"
#include "apps/ecsim/machine_setup.h"
#include "apps/ecsim/paths.h"
#include "bridge/ec_bridge_protocol.h"
#include "sim/power.h"

namespace ecsim {
namespace {

constexpr int EXIT_USAGE = 64;        // a bad option or file; nothing was served
constexpr int EXIT_SAVE_FAILED = 74;  // served, but a flash file could not be saved
constexpr int EXIT_CUT_SHORT = 75;    // stopped: the shared memory was cut short; flashes saved
constexpr int EXIT_PROTOCOL = 76;     // stopped on a ring that made no sense; flashes saved

// Written only by on_stop. The serving loop reads stop_requested through a volatile reference and
// ends at its next check; how_it_ended reads stop_signal.
volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t stop_signal = 0;

void on_stop(int signal_number) {
  stop_requested = 1;
  stop_signal = signal_number;
}

// SIGINT and SIGTERM end the serving, not the process: the flashes are still saved. A signal
// ignored when ecsim started (a background job's SIGINT) stays ignored.
void catch_stop_signals() {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    struct sigaction action {};
    // The current disposition is read first, so a signal the shell set to ignored is left alone
    // and does not stop the bridge.
    if (sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    // The query filled in the old flags and mask, so they are cleared before the handler is
    // installed.
    action = {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

// The shared memory path, alongside the same EC options (faults, flash files) that a run takes.
struct BridgeOptions {
  std::string shared_memory;
  EcOptions ec;
};

int usage_error(const std::string& message) {
  std::cerr << "ecsim ec-bridge: " << message << "\n";
  return EXIT_USAGE;
}

void add_bridge_options(CLI::App& app, BridgeOptions& options) {
  app.footer(
      "The EC models answer the EC port accesses of the UEFI programs' bridge build\n"
      "(ZYTBURNR.EFI and ZYTBURN2.EFI built with ZYT_UEFI_EC_BRIDGE=ON) running under QEMU,\n"
      "through a page of memory both map: FILE is QEMU's ivshmem memory,\n"
      "  -object memory-backend-file,id=ec,share=on,mem-path=FILE,size=4096\n"
      "  -device ivshmem-plain,memdev=ec\n"
      "Every other port is QEMU's. The EC models keep real time: a fault in ms lasts real ms.\n"
      "The bridge serves until SIGINT or SIGTERM; then it saves the flashes and prints a\n"
      "summary on standard error. A program started while no bridge serves finds no EC.\n"
      "Faults: the ec1.* and ec2.* faults of a run (ecsim --help).\n\n"
      "Exit status: 0 served and saved; 64 a bad option or file (nothing served); 74 a flash\n"
      "file could not be saved; 75 FILE was cut short while serving (serving stopped, flashes\n"
      "saved); 76 the guest's request counter went back or ran past the ring (a protocol\n"
      "error: serving stopped, nothing of it carried out, flashes saved).");
  // If this option is missing, parse throws, and run_ec_bridge turns that into EXIT_USAGE before
  // anything is opened.
  app.add_option("--shared-memory", options.shared_memory,
                 "QEMU's ivshmem memory file (made when new; required)")
      ->required()
      ->type_name("FILE");
  add_ec_options(app, options.ec, "Inject an EC fault (repeatable)");
}

// Only the EC models are the bridge's; the 8042, memory and files are the guest's own.
std::optional<std::string> check_faults(const std::vector<std::string>& faults) {
  // rfind(prefix, 0) only matches at position 0, so it tests for a leading prefix. A fault naming
  // any other device fails at the first such entry.
  for (const std::string& fault : faults) {
    if (fault.rfind("ec1.", 0) != 0 && fault.rfind("ec2.", 0) != 0) {
      return "--fault '" + fault +
             "': only EC faults (ec1.*, ec2.*) reach the bridge; the 8042, memory and files "
             "are the guest's";
    }
  }
  return std::nullopt;
}

std::optional<std::string> set_up(sim::Machine& machine, const CLI::App& app,
                                  const BridgeOptions& options) {
  if (auto error = check_faults(options.ec.faults)) return error;
  std::vector<FileOption> flash_files;
  // An empty path means the option was not given, so that flash is neither checked here nor saved
  // later.
  if (!options.ec.flash.empty()) flash_files.push_back({"--flash", &options.ec.flash, true});
  if (!options.ec.flash2.empty()) flash_files.push_back({"--flash2", &options.ec.flash2, true});
  if (auto error = check_files(flash_files)) return error;
  return set_up_ecs(machine, app, options.ec);
}

const char* mode_name(const sim::Ec& ec) {
  return ec.mode() == sim::Ec::Mode::Flash ? "left in flash mode" : "running";
}

void print_summary(const std::string& how, const BridgeSession& session, sim::Machine& machine,
                   const BridgeOptions& options, const std::vector<uint8_t>& ec1_before,
                   const std::vector<uint8_t>& ec2_before) {
  std::cerr << "ecsim ec-bridge: " << how << "; " << describe_counts(session.counts()) << "; power "
            << sim::power_state_name(machine.power().state());
  std::cerr << describe_faults(machine, options.ec.faults);
  for (const sim::Ec* ec : {&machine.ec1(), &machine.ec2()}) {
    std::cerr << "; " << ec->config().name << " " << mode_name(*ec) << ", "
              << describe_ec_flash(*ec, ec == &machine.ec1() ? ec1_before : ec2_before,
                                   ImageFile{});
  }
  std::cerr << "\n";
}

// What the summary says of the end.
std::string how_it_ended(const BridgeEnd& end) {
  // Protocol errors and cut-short memory are checked first. Anything else is a signal stop.
  if (end.why == BridgeEnd::Why::RingMadeNoSense) return "stopped on a protocol error";
  if (end.why == BridgeEnd::Why::MemoryCutShort) return "stopped: its shared memory was cut short";
  // Only SIGINT and SIGTERM are handled, so any value other than SIGINT is named SIGTERM.
  return std::string("stopped by ") + (stop_signal == SIGINT ? "SIGINT" : "SIGTERM");
}

// The line before the summary when the bridge stopped on its own; empty when a signal stopped it.
std::string why_it_stopped(const BridgeEnd& end, const std::string& shared_memory,
                           const BridgeMemory& memory) {
  if (end.why == BridgeEnd::Why::MemoryCutShort) {
    return "the shared memory '" + shared_memory + "' was cut short while serving: it holds " +
           std::to_string(memory.file_size()) + " bytes, the bridge's page " +
           std::to_string(bridge::BRIDGE_MEMORY_SIZE) +
           "; another process truncated it, so serving stopped";
  }
  // The Stopped case gives an empty string, which run_ec_bridge takes as "print no extra line".
  if (end.why != BridgeEnd::Why::RingMadeNoSense) return "";
  return "protocol error: the guest's counter says " + std::to_string(end.posted) +
         " requests posted after " + std::to_string(end.done) +
         " were carried out; it never goes back nor runs more than the ring's " +
         std::to_string(bridge::BRIDGE_RING_SIZE) +
         " ahead: another process wrote the shared memory '" + shared_memory +
         "' (a second QEMU on it? a script?) or the guest is broken. None of it was carried "
         "out; serving stopped, so every guest now finds no EC";
}

// Elapsed time uses the steady clock, so it never goes back, and the cast to unsigned sees a
// non-negative count.
uint64_t microseconds_since(std::chrono::steady_clock::time_point start) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
}

}  // namespace

int run_ec_bridge(int argc, char** argv) {
  CLI::App app{"Serves the virtual notebook's EC models to a program running under QEMU.",
               "ecsim ec-bridge"};
  BridgeOptions options;
  add_bridge_options(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 reports --help as a ParseError with exit code 0; app.exit prints the help and returns
    // that code. Every other parse error becomes EXIT_USAGE.
    if (error.get_exit_code() == 0) return app.exit(error);
    return usage_error(error.what());
  }
  sim::Machine machine;
  if (auto error = set_up(machine, app, options)) return usage_error(*error);
  // The flashes are copied before serving, so the summary can compare them with what the guest
  // left behind.
  const std::vector<uint8_t> ec1_before = machine.ec1().flash();
  const std::vector<uint8_t> ec2_before = machine.ec2().flash();

  BridgeMemory memory;
  // The file is opened only after all options and flash files have passed their checks, so a bad
  // option never creates or locks it.
  if (auto error = memory.open(options.shared_memory)) return usage_error(*error);
  // The handlers go in only now. Until this point a signal ends the process the default way, since
  // nothing is served yet and nothing needs saving.
  catch_stop_signals();
  std::cerr << "ecsim ec-bridge: serving " << options.shared_memory << std::endl;
  const auto start = std::chrono::steady_clock::now();
  // The session's clock counts real microseconds from here. Its constructor sets an access to cost
  // no virtual time.
  BridgeSession session(machine, [start]() { return microseconds_since(start); });
  const BridgeEnd end = serve_bridge(session, memory, stop_requested);
  // Events that fell due between the last access and the stop happen before the flashes are saved.
  session.catch_up();
  const std::string why = why_it_stopped(end, options.shared_memory, memory);
  if (!why.empty()) std::cerr << "ecsim ec-bridge: " << why << "\n";
  std::vector<std::string> errors;
  // The flashes are saved on every kind of end, including a protocol error or truncated memory.
  if (!options.ec.flash.empty()) {
    if (auto e = replace_file(options.ec.flash, machine.ec1().flash())) errors.push_back(*e);
  }
  if (!options.ec.flash2.empty()) {
    if (auto e = replace_file(options.ec.flash2, machine.ec2().flash())) errors.push_back(*e);
  }
  print_summary(how_it_ended(end), session, machine, options, ec1_before, ec2_before);
  for (const std::string& e : errors)
    std::cerr << "ecsim ec-bridge: " << e << "\n";
  // A failed save outranks the end reason, so a protocol stop whose save also failed exits with
  // EXIT_SAVE_FAILED.
  if (!errors.empty()) return EXIT_SAVE_FAILED;  // a lost flash matters most
  switch (end.why) {
    case BridgeEnd::Why::Stopped:
      return 0;
    case BridgeEnd::Why::MemoryCutShort:
      return EXIT_CUT_SHORT;
    case BridgeEnd::Why::RingMadeNoSense:
      return EXIT_PROTOCOL;
  }
  // This line is reached only by a Why value outside the three enumerators.
  return 0;
}

}  // namespace ecsim
