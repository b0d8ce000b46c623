// ecsim: runs the EC flashing programs on a virtual notebook.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "apps/ecsim/bridge_command.h"
#include "apps/ecsim/command_line.h"
#include "apps/ecsim/dumps.h"
#include "apps/ecsim/ec_options.h"
#include "apps/ecsim/faults.h"
#include "apps/ecsim/flash_file.h"
#include "apps/ecsim/flash_summary.h"
#include "apps/ecsim/interrupt.h"
#include "apps/ecsim/live_view.h"
#include "apps/ecsim/machine_setup.h"
#include "apps/ecsim/paths.h"
#include "apps/ecsim/program_files.h"
#include "apps/ecsim/programs.h"
#include "apps/ecsim/progress_line.h"
#include "apps/ecsim/sample_image.h"
#include "apps/ecsim/save_file.h"
#include "apps/ecsim/terminal.h"
#include "apps/ecsim/words.h"
#include "ecsim_version.h"  // generated
#include "platform/sim/runner.h"
#include "sim/power.h"

namespace {

constexpr int EXIT_USAGE = 64;        // ecsim's own command line was wrong; nothing ran
constexpr int EXIT_SAVE_FAILED = 74;  // the run ended, but a file ecsim writes could not be saved
constexpr int EXIT_POWER_LOST = 124;  // the EC switched the machine off before the program ended
constexpr int EXIT_HANG = 125;  // the model saw the program wait for something that never comes

struct RunOptions {
  std::string keys;
  bool keys_given = false;
  ecsim::EcOptions ec;
  std::string screen;
  std::string trace_raw;
  std::string trace;
  bool live = false;
  bool no_live = false;
  bool realtime = false;
  std::string memory_kib;
  bool host_commands = false;
  std::string colour = "auto";
};

int usage_error(const std::string& message) {
  std::cerr << "ecsim: " << message << "\n";
  return EXIT_USAGE;
}

// The usage line as the app's name gives it, without CLI11's "[OPTIONS]" after it: options
// written after the program go to the program.
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* /*app*/, std::string name) const override {
    return get_label("Usage") + ": " + name + "\n";
  }
};

// CLI11's own errors in ecsim's words; --help and --version as CLI11 shows them.
int parse_error(const CLI::App& app, const CLI::ParseError& error) {
  if (error.get_exit_code() == 0) return app.exit(error);
  std::cerr << "ecsim: " << error.what() << "\n";
  return EXIT_USAGE;
}

// Every long name of the app's options, with its dashes, and the short ones ("-h") too when
// asked for.
std::vector<std::string> option_names(const CLI::App& app, bool with_short) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames())
      names.push_back("--" + name);
    if (!with_short) continue;
    for (const std::string& name : option->get_snames())
      names.push_back("-" + name);
  }
  return names;
}

using ecsim::STANDARD_OUTPUT;

// Writes what the run leaves behind: the flash files, the screen and the traces, in the order of
// `files`, telling the signal handler as each is saved. The errors name the files.
std::vector<std::string> save_results(const RunOptions& options, sim::Machine& machine,
                                      const ecsim::Program& program,
                                      const std::vector<ecsim::FileOption>& files) {
  std::vector<std::string> errors;
  for (size_t index = 0; index < files.size(); ++index) {
    const ecsim::FileOption& file = files[index];
    const std::string& path = *file.path;
    const auto writing = [index] { ecsim::set_save_progress(index, ecsim::SaveProgress::Writing); };
    const auto saved = [index] { ecsim::set_save_progress(index, ecsim::SaveProgress::Saved); };
    std::optional<std::string> error;
    if (file.flash) {
      const sim::Ec& ec = file.path == &options.ec.flash ? machine.ec1() : machine.ec2();
      error = ecsim::replace_file(
          path,
          [&ec](std::ostream& out) {
            out.write(reinterpret_cast<const char*>(ec.flash().data()),
                      static_cast<std::streamsize>(ec.flash().size()));
          },
          saved);
    } else if (file.path == &options.screen) {
      // Standard output takes the .txt form.
      const std::string text = path == STANDARD_OUTPUT
                                   ? ecsim::screen_text(machine.console())
                                   : *ecsim::screen_dump(machine.console(), path);
      error = ecsim::save_output(
          file.name, path, [&text](std::ostream& out) { out << text; }, writing, saved);
    } else if (file.path == &options.trace) {
      error = ecsim::save_output(
          file.name, path,
          [&machine, &program](std::ostream& out) {
            ecsim::write_decoded_trace(out, machine.bus(), {program.attempts});
          },
          writing, saved);
    } else {
      error = ecsim::save_output(
          file.name, path,
          [&machine](std::ostream& out) { ecsim::write_raw_trace(out, machine.bus()); }, writing,
          saved);
    }
    if (error) errors.push_back(*error);
  }
  return errors;
}

// The files ecsim saves at the end, as the message after a signal names them.
std::vector<ecsim::InterruptFile> interrupt_files(const std::vector<ecsim::FileOption>& given) {
  std::vector<ecsim::InterruptFile> files;
  for (const ecsim::FileOption& option : given) {
    files.push_back(
        {.label = std::string(option.name) + " '" + ecsim::printable(*option.path) + "'",
         .standard_output = !option.flash && *option.path == STANDARD_OUTPUT});
  }
  return files;
}

int make_image(int argc, char** argv) {
  CLI::App app{"Make a sample ROM image for the virtual notebook", "ecsim image FILE [options]"};
  app.formatter(std::make_shared<UsageFormatter>());
  ecsim::ImageRecipe recipe;
  std::string path;
  std::string version = *recipe.version;
  std::string project = *recipe.project;
  std::string chip = *recipe.chip;
  bool no_version = false;
  bool no_project = false;
  bool no_chip = false;
  uint32_t autoload_at = 0;
  std::string fill = "code";
  app.add_option("file", path, "Image file to write")->required();
  app.add_option("--size", recipe.size, "Image size in bytes (default 65536; 1 to 16777216)");
  app.add_option("--version", version, "Value of the VER: tag (default 1.23)");
  app.add_option("--version-at", recipe.version_at,
                 "Offset of the VER: tag (default 0x100; the tag must fit in the image)");
  app.add_flag("--no-version", no_version, "Leave the VER: tag out");
  app.add_option("--project", project, "Value of the PRJ: tag (default ZY1400, the virtual EC's)");
  app.add_option("--project-at", recipe.project_at, "Offset of the PRJ: tag (default 0x140)");
  app.add_flag("--no-project", no_project, "Leave the PRJ: tag out");
  app.add_option("--chip", chip, "Two characters after the chip tag ZT44 (default 10)");
  app.add_option("--chip-at", recipe.chip_at, "Offset of the chip tag (default 0x180)");
  app.add_flag("--no-chip", no_chip, "Leave the chip tag out");
  auto* autoload = app.add_option("--autoload-at", autoload_at,
                                  "Put an auto-load signature here (default: none)");
  app.add_option("--fill", fill, "Filler: code (default), ff or zero")
      ->check(CLI::IsMember({"code", "ff", "zero"}));
  app.add_option("--seed", recipe.seed, "Seed of the code filler (default 1; 0 to 4294967295)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return parse_error(app, e);
  }
  if (no_version)
    recipe.version.reset();
  else
    recipe.version = version;
  if (no_project)
    recipe.project.reset();
  else
    recipe.project = project;
  if (no_chip)
    recipe.chip.reset();
  else
    recipe.chip = chip;
  if (*autoload) recipe.autoload_at = autoload_at;
  recipe.fill = fill == "ff"     ? ecsim::ImageRecipe::Fill::Erased
                : fill == "zero" ? ecsim::ImageRecipe::Fill::Zero
                                 : ecsim::ImageRecipe::Fill::Code;
  const ecsim::SampleImage image = ecsim::make_sample_image(recipe);
  if (!image.error.empty()) return usage_error("image: " + image.error);
  if (auto error = ecsim::check_flash_path("image", path)) return usage_error(*error);
  // Replaced as a flash file is: a full disk or a signal leaves the old image as it was.
  ecsim::install_interrupt_handlers();
  if (auto error = ecsim::replace_file(path, image.bytes)) {
    std::cerr << "ecsim: image: " << *error << "\n";
    return EXIT_SAVE_FAILED;
  }
  std::cerr << "ecsim: wrote " << path << " (" << image.bytes.size() << " bytes)\n";
  return 0;
}

// The command line of a run: what each option sets in `options`, the help text and its footer.
void add_run_options(CLI::App& app, RunOptions& options) {
  app.footer(
      "Programs: " + ecsim::program_names() +
      " (any case); their arguments pass through untouched.\n"
      "ecsim image FILE [options] makes a sample ROM image (ecsim image --help).\n"
      "ecsim ec-bridge --shared-memory FILE [options] serves the EC models to the UEFI\n"
      "programs under QEMU (ecsim ec-bridge --help).\n\n"
      "Faults (--fault, repeatable; ec1 = main EC, ec2 = second EC):\n"
      "  ecN.stall=BYTE:MS   input buffer full for MS ms (or forever) from the BYTE-th flash data "
      "byte\n"
      "  ecN.bad-read=ADDR:VALUE:PASSES   the first PASSES reads of ADDR give VALUE (or all)\n"
      "  ecN.stuck=ADDR:MASK  bits of MASK at ADDR stay 0       ecN.mute   OBF never set\n"
      "  ecN.slow=US   IBF set US us after each byte            kbc.dead   kbc.silent\n"
      "  mem.fail=N    file.open-fails=NAME  file.read-fails=NAME[:AFTER]  file.rewind-fails=NAME\n"
      "  file.create-fails=NAME  file.write-fails=NAME[:AFTER]  file.close-fails=NAME\n"
      "  file.rename-fails=NAME   (NAME * = every file)\n"
      "ecN.bad-read and ecN.stuck add up; any other fault may be given once.\n\n"
      "Examples (the note after # says what each does; they build on each other):\n"
      "  ecsim image rom.bin && ecsim ZYTBURNR rom.bin   # exit 0: \"Flash Completely !\"\n"
      "  ecsim --flash ec1.bin ZYTBURNR rom.bin /p       # exit 0: ec1.bin keeps the flash\n"
      "  ecsim --flash ec1.bin ZYTBURNR rom.bin /r /p    # exit 0: read it back into ECRom.bin\n"
      "  ecsim --fault ec1.stuck=0x2000:0xFF --trace - ZYTBURNR rom.bin /p    # a failing EC:\n"
      "      # exit 4: \"Flash Error !\",\n"
      "      # \"attempt 11/11: verify differs at 0x002000: wrote C4, read 00\"\n"
      "  ecsim --ec-project OTHER --keys y --screen s.html ZYTBURNR rom.bin\n"
      "      # exit 0: the prompt answered from --keys, \"Flash Completely !\" (also in s.html)\n\n"
      "Exit status: the program's; 124 the machine was switched off before the program ended;\n"
      "125 the program hung; 64 a bad ecsim option or file (nothing ran); 74 the run ended but a\n"
      "file of --flash, --flash2, --screen, --trace or --trace-raw could not be written.");
  app.prefix_command(true);
  app.formatter(std::make_shared<UsageFormatter>());
  app.set_version_flag("--version", std::string("ecsim ") + ECSIM_VERSION);
  app.add_option("--keys", options.keys, "Key presses for the prompts: y,n,Y,enter,esc,...");
  ecsim::add_ec_options(app, options.ec, "Inject a fault (repeatable); see the README");
  app.add_option(
      "--screen", options.screen,
      "Write the final screen: .txt, .json, .ans or .html; - for .txt on standard output");
  app.add_option("--trace", options.trace,
                 "Write the decoded protocol events to a file (- for standard output)");
  app.add_option("--trace-raw", options.trace_raw,
                 "Write every port access to a file (- for standard output)");
  app.add_flag("--live", options.live, "Draw the screen live (default when output is a terminal)");
  app.add_flag("--no-live", options.no_live, "Only show the final screen");
  app.add_flag("--realtime", options.realtime,
               "Pace the virtual clock like a real machine (live view)");
  app.add_option("--memory", options.memory_kib,
                 "Conventional memory free for the program, KiB (default 544; 0 to " +
                     std::to_string(ecsim::MAX_MEMORY_KIB) + "; 0: none at all)");
  app.add_flag("--host-commands", options.host_commands,
               "Run the program's command lines on this host (otherwise only recorded)");
  app.add_option("--color", options.colour,
                 "Colour on the terminal: auto (default; none when NO_COLOR is set), always, never")
      ->check(CLI::IsMember({"auto", "always", "never"}));
  const std::pair<const char*, const char*> value_names[] = {
      {"--keys", "KEYS"},      {"--screen", "FILE"}, {"--trace", "FILE"},
      {"--trace-raw", "FILE"}, {"--memory", "KIB"},  {"--color", "WHEN"},
  };
  for (const auto& [option, value_name] : value_names)
    app.get_option(option)->type_name(value_name);
}

// The virtual notebook the options describe: EC answers, power, memory, faults, flash files
// and keys. An error names the option.
std::optional<std::string> set_up_machine(sim::Machine& machine, const CLI::App& app,
                                          const RunOptions& options) {
  if (auto error = ecsim::set_up_ecs(machine, app, options.ec)) return error;
  if (app.count("--memory") > 0) {
    if (auto error = ecsim::set_memory(machine, options.memory_kib)) return error;
  }
  machine.shell().set_run_on_host(options.host_commands);
  if (options.keys_given) {
    const ecsim::KeyList list = ecsim::parse_keys(options.keys);
    if (!list.error.empty()) return list.error;
    for (uint8_t code : list.scan_codes)
      machine.keys().push(code);
  }
  return std::nullopt;
}

// The summary line on standard error: how the program ended, the power state, the faults and
// how often each fired, each EC's flash compared with the image (read before ecsim saved
// anything), and the command lines the program ran.
void print_summary(const ecsim::Program& program, const std::string& outcome, sim::Machine& machine,
                   const RunOptions& options, const ecsim::ImageFile& image,
                   const std::vector<uint8_t>& ec1_before, const std::vector<uint8_t>& ec2_before) {
  std::cerr << "ecsim: " << program.name << " " << outcome << "; power "
            << sim::power_state_name(machine.power().state());
  std::cerr << ecsim::describe_faults(machine, options.ec.faults);
  for (const sim::Ec* ec : {&machine.ec1(), &machine.ec2()}) {
    std::cerr << "; "
              << ecsim::describe_ec_flash(*ec, ec == &machine.ec1() ? ec1_before : ec2_before,
                                          image);
  }
  for (const std::string& command : machine.shell().commands()) {
    std::cerr << "; command \"" << ecsim::printable(command) << "\""
              << (options.host_commands ? " run" : " recorded, not run");
  }
  std::cerr << "\n";
}

// The image the program was given, as it is after the run, for the summary.
ecsim::ImageFile image_after_run(const ecsim::Program& program,
                                 const std::vector<std::string>& program_line,
                                 sim::Machine& machine) {
  const auto name = ecsim::image_argument(program, program_line);
  if (!name) return {};
  const size_t largest = std::max(machine.ec1().flash().size(), machine.ec2().flash().size());
  return ecsim::read_image(*name, machine.files().host_path(*name), largest);
}

// Prompts answered at the terminal: the question is shown, then one key press is read.
void take_keys_from_terminal(sim::Machine& machine, const std::unique_ptr<ecsim::LiveView>& view) {
  machine.keys().set_source([&machine, &view]() -> std::optional<uint8_t> {
    if (view) {
      view->draw();
    } else {
      std::cout << "\x1b[H\x1b[2J" << ecsim::screen_ansi(machine.console()) << std::flush;
    }
    for (;;) {
      const auto key = ecsim::read_terminal_key();
      if (!key) return std::nullopt;
      // An arrow or another escape sequence is one key press that types nothing: passed over.
      if (key->size() != 1) continue;
      if (auto code = ecsim::scan_code_for((*key)[0])) return code;
    }
  });
}

// ecsim's status and the words of the summary for how the program ended.
struct RunOutcome {
  int status;
  std::string text;
};
RunOutcome outcome_of(const sim::RunResult& result) {
  switch (result.kind) {
    case sim::RunResult::Kind::Exited:
      return {result.status, "exit status " + std::to_string(result.status)};
    case sim::RunResult::Kind::Hang:
      return {EXIT_HANG, "hang: " + result.reason};
    case sim::RunResult::Kind::PoweredOff:
    case sim::RunResult::Kind::Rebooted:
      break;
  }
  return {EXIT_POWER_LOST, result.reason + " before the program ended"};
}

// The program named first after ecsim's own options, or an error; ecsim's options written after
// the program are warned about, as they go to the program.
struct ProgramChoice {
  const ecsim::Program* program = nullptr;
  std::string error;
};
ProgramChoice choose_program(const CLI::App& app, const std::vector<std::string>& program_line) {
  if (program_line.empty()) {
    return {.program = nullptr, .error = "no program given (" + ecsim::program_names() + ")"};
  }
  // The nearest long option is named for a mistyped one; any name warns after the program.
  if (auto error = ecsim::unknown_option(program_line[0], option_names(app, false))) {
    return {.program = nullptr, .error = *error};
  }
  const ecsim::Program* program = ecsim::find_program(program_line[0]);
  if (program == nullptr) {
    return {.program = nullptr,
            .error = "unknown program '" + program_line[0] + "' (" + ecsim::program_names() + ")"};
  }
  for (const std::string& warning : ecsim::misplaced_options(
           {program_line.begin() + 1, program_line.end()}, option_names(app, true))) {
    std::cerr << "ecsim: " << warning << "\n";
  }
  return {.program = program, .error = {}};
}

// --screen names standard output or a file whose ending gives the form of the dump.
std::optional<std::string> check_screen_name(const std::string& screen) {
  if (screen.empty() || screen == STANDARD_OUTPUT || ecsim::screen_dump(sim::Console{}, screen)) {
    return std::nullopt;
  }
  return "--screen '" + screen + "': the name must end in .txt, .json, .ans or .html";
}

// Whether a terminal on standard output holds the whole screen; when it is too small, the user
// is told that only the final screen is shown. A size that cannot be taken is not too small.
bool terminal_holds_screen() {
  const auto size = ecsim::terminal_size(STDOUT_FILENO);
  // 0x0: a terminal that does not know its size (a serial line, some emulators).
  const bool unknown = !size || (size->columns == 0 && size->rows == 0);
  if (unknown || (size->columns >= sim::Console::COLUMNS && size->rows >= sim::Console::ROWS)) {
    return true;
  }
  std::cerr << "ecsim: the terminal is " << size->columns << "x" << size->rows
            << ", the live view needs " << sim::Console::COLUMNS << "x" << sim::Console::ROWS
            << ": only the final screen is shown\n";
  return false;
}

// Whether the screen is drawn live while the program runs: asked for with --live, or by default
// on a terminal that holds the screen. An error when the options ask for what cannot be.
struct LiveChoice {
  bool live = false;
  std::string error;
};
LiveChoice choose_live_view(const RunOptions& options) {
  if (options.live && options.no_live) {
    return {.live = false, .error = "--live and --no-live together"};
  }
  // A dump on standard output would be drawn over by the live view.
  const bool dump_on_standard_output = options.screen == STANDARD_OUTPUT ||
                                       options.trace == STANDARD_OUTPUT ||
                                       options.trace_raw == STANDARD_OUTPUT;
  if (options.live && dump_on_standard_output) {
    return {.live = false,
            .error = "--live draws on standard output, where a file option given as '-' writes"};
  }
  bool live =
      options.live || (!options.no_live && !dump_on_standard_output && ecsim::stdout_is_terminal());
  if (live && !terminal_holds_screen()) live = false;
  if (options.realtime && !live) {
    return {.live = false, .error = "--realtime needs the live view (a terminal)"};
  }
  return {.live = live, .error = {}};
}

// The file options given on the command line, in the order of the usage text.
std::vector<ecsim::FileOption> given_files(const CLI::App& app, const RunOptions& options) {
  const ecsim::FileOption file_options[] = {
      {.name = "--flash", .path = &options.ec.flash, .flash = true},
      {.name = "--flash2", .path = &options.ec.flash2, .flash = true},
      {.name = "--screen", .path = &options.screen, .flash = false},
      {.name = "--trace", .path = &options.trace, .flash = false},
      {.name = "--trace-raw", .path = &options.trace_raw, .flash = false},
  };
  std::vector<ecsim::FileOption> given;
  for (const ecsim::FileOption& option : file_options) {
    if (app.count(option.name) > 0) given.push_back(option);
  }
  return given;
}

// What the checks of the options before the run decide: the live view and the files given, or
// the first error, in the order the options are checked.
struct RunChecks {
  bool live = false;
  std::vector<ecsim::FileOption> files;
  std::string error;
};
RunChecks check_run_options(const CLI::App& app, const RunOptions& options) {
  if (auto error = check_screen_name(options.screen)) {
    return {.live = false, .files = {}, .error = *error};
  }
  const LiveChoice live = choose_live_view(options);
  if (!live.error.empty()) return {.live = false, .files = {}, .error = live.error};
  std::vector<ecsim::FileOption> files = given_files(app, options);
  if (auto error = ecsim::check_files(files)) return {.live = false, .files = {}, .error = *error};
  return {.live = live.live, .files = std::move(files), .error = {}};
}

// What the run needs beside the machine: answers to prompts from the terminal when --keys gives
// none, the port record when a trace is asked for, and the message a signal leaves.
void prepare_run(sim::Machine& machine, const RunOptions& options,
                 const std::unique_ptr<ecsim::LiveView>& view,
                 const std::vector<ecsim::FileOption>& files) {
  if (!options.keys_given && ecsim::stdin_is_terminal()) take_keys_from_terminal(machine, view);
  if (!options.trace_raw.empty() || !options.trace.empty()) {
    machine.bus().set_recording(true);
    machine.bus().set_merge_repeated_reads(true);
  }
  // A signal ends ecsim before it saves anything: say so.
  ecsim::set_interrupt_files(interrupt_files(files));
}

// Runs the program to its end, closes the live view or the progress line, and lets a power
// command the EC was given act: the machine goes on after the program.
sim::RunResult run_to_the_end(sim::Machine& machine, const ecsim::Program& program,
                              const std::vector<std::string>& program_line, ecsim::LiveView* view,
                              std::optional<ecsim::ProgressLine>& progress) {
  const sim::RunResult result = sim::run_program(machine, program.entry, program_line);
  if (view != nullptr) view->finish();
  if (progress) progress->finish();
  if (machine.power().state() == sim::PowerState::ShutdownPending ||
      machine.power().state() == sim::PowerState::ColdBootPending) {
    machine.clock().advance_us(machine.power().delay_us());
  }
  return result;
}

// The final screen on standard output, in colour when asked for or on a terminal.
void show_final_screen(const sim::Console& console, const std::string& colour_option) {
  const bool colour =
      colour_option == "always" ||
      (colour_option == "auto" && !ecsim::no_color_asked() && ecsim::stdout_is_terminal());
  std::cout << (colour ? ecsim::screen_ansi(console) : ecsim::screen_text(console)) << std::flush;
}

int run(int argc, char** argv) {
  CLI::App app{"Runs an EC flashing program on a virtual notebook.",
               "ecsim [machine options] PROGRAM [program arguments]"};
  RunOptions options;
  add_run_options(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return parse_error(app, e);
  }
  options.keys_given = app.count("--keys") > 0;
  const std::vector<std::string> program_line = app.remaining();

  const ProgramChoice choice = choose_program(app, program_line);
  if (choice.program == nullptr) return usage_error(choice.error);
  const ecsim::Program& program = *choice.program;
  const RunChecks checks = check_run_options(app, options);
  if (!checks.error.empty()) return usage_error(checks.error);

  sim::Machine machine;
  if (auto error = ecsim::check_program_files(program, program_line, machine.files(), checks.files))
    return usage_error(*error);
  if (auto error = set_up_machine(machine, app, options)) return usage_error(*error);
  const std::vector<uint8_t> ec1_before = machine.ec1().flash();
  const std::vector<uint8_t> ec2_before = machine.ec2().flash();
  std::unique_ptr<ecsim::LiveView> view;
  if (checks.live) view = std::make_unique<ecsim::LiveView>(machine, options.realtime);
  prepare_run(machine, options, view, checks.files);
  std::optional<ecsim::ProgressLine> progress;
  if (!checks.live && ecsim::stderr_is_terminal()) progress.emplace(machine);

  const sim::RunResult result =
      run_to_the_end(machine, program, program_line, view.get(), progress);
  const RunOutcome outcome = outcome_of(result);
  const ecsim::ImageFile image = image_after_run(program, program_line, machine);
  const std::vector<std::string> errors = save_results(options, machine, program, checks.files);

  // The live view has shown the final screen already, and --screen - writes it.
  if (!checks.live && options.screen != STANDARD_OUTPUT)
    show_final_screen(machine.console(), options.colour);
  print_summary(program, outcome.text, machine, options, image, ec1_before, ec2_before);
  for (const std::string& error : errors)
    std::cerr << "ecsim: " << error << "\n";
  return errors.empty() ? outcome.status : EXIT_SAVE_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "image") return make_image(argc - 1, argv + 1);
  if (argc > 1 && std::string(argv[1]) == "ec-bridge") {
    return ecsim::run_ec_bridge(argc - 1, argv + 1);
  }
  return run(argc, argv);
}
