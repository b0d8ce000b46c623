// The main EC tool's command line: argument vectors made from the input (arguments separated by
// NUL bytes, argv[0] "ZYTBURNR", at least one argument), parsed on a virtual notebook so that
// /ah, which ends the program, is caught. The outcome (accepted, rejected, help) is compared with
// the rules worked out here, and every field of the record must be one the rules allow.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "main_ec/options.h"
#include "platform/sim/runner.h"

namespace {

enum class Outcome { Accepted, Rejected, Help };

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// What the command line must come to, worked out from the rules: options are looked at by their
// second and third characters (case aside); the second argument is the USB-off tool's command
// unless it starts with '/'; a later option overrides an earlier one of its kind.
struct Expected {
  Outcome outcome = Outcome::Accepted;
  FlashOptions options{};
};

Expected expected_parse(const std::vector<std::string>& args) {
  Expected expected;
  FlashOptions& o = expected.options;
  o.power_action = PowerAction::Shutdown;
  o.autoload = AutoloadMode::None;
  o.size_mode = SizeMode::Size64K;
  for (size_t index = 2; index < args.size(); ++index) {
    const std::string& arg = args[index];
    if (index == 2 && arg[0] != '/') continue;
    const char letter = arg.empty() ? '\0' : upper(arg[1]);
    const char raw_parameter = letter == '\0' ? '\0' : arg[2];
    const char parameter = upper(raw_parameter);
    const bool digit = raw_parameter >= '0' && raw_parameter <= '9';
    switch (letter) {
      case 'A':
        if (parameter == 'H') {
          expected.outcome = Outcome::Help;
          return expected;
        }
        if (parameter == 'D') {
          o.autoload = AutoloadMode::Disable;
        } else if (parameter == 'N') {
          o.autoload = AutoloadMode::On;
        } else if (parameter == 'F') {
          o.autoload = AutoloadMode::Off;
        } else {
          expected.outcome = Outcome::Rejected;
          return expected;
        }
        break;
      case 'C':
      case 'H':
        o.power_action = letter == 'C' ? PowerAction::ColdBoot : PowerAction::Shutdown;
        if (digit) o.countdown_seconds = static_cast<uint8_t>(raw_parameter - '0');
        break;
      case 'E':
        o.erase_only = true;
        break;
      case 'F':
        o.size_mode = raw_parameter == '2' ? SizeMode::Size128K : SizeMode::Size64K;
        break;
      case 'I':
        o.skip_chip_check = true;
        break;
      case 'K':
        o.skip_ac_test = true;
        break;
      case 'M':
        o.signature_last = true;
        break;
      case 'P':
        o.power_action = PowerAction::StayInDos;
        break;
      case 'R':
        o.read_back = true;
        break;
      case 'S':
        o.special_rom = true;
        break;
      case 'U':
        o.use_usb_off_tool = true;
        break;
      default:
        expected.outcome = Outcome::Rejected;
        return expected;
    }
  }
  return expected;
}

// The screen's copy of a name: its last path component unless that is empty, at most 15
// characters.
std::string expected_display(const std::string& text, bool file_name_only) {
  std::string shown = text.substr(0, std::strlen(text.c_str()));
  if (file_name_only) {
    const size_t separator = shown.find_last_of("\\/:");
    if (separator != std::string::npos && separator + 1 < shown.size())
      shown = shown.substr(separator + 1);
  }
  return shown.substr(0, DISPLAY_NAME_MAX);
}

void check_record(const FlashOptions& options, const std::vector<std::string>& args, char** argv) {
  FUZZ_CHECK(options.image_path == argv[1]);
  FUZZ_CHECK(::strnlen(options.image_name, DISPLAY_NAME_MAX + 1) <= DISPLAY_NAME_MAX);
  FUZZ_CHECK(options.image_name == expected_display(args[1], true));
  FUZZ_CHECK(::strnlen(options.usb_off_display, DISPLAY_NAME_MAX + 1) <= DISPLAY_NAME_MAX);
  if (args.size() > 2 && args[2][0] != '/') {
    FUZZ_CHECK(options.usb_off_command == argv[2]);
    FUZZ_CHECK(options.usb_off_display == expected_display(args[2], false));
  } else {
    FUZZ_CHECK(std::strcmp(options.usb_off_command, "") == 0);
    FUZZ_CHECK(options.usb_off_display[0] == '\0');
  }
}

// Once accepted, every setting is the one the last option of its kind asked for.
void check_settings(const FlashOptions& options, const FlashOptions& expected) {
  FUZZ_CHECK(options.use_usb_off_tool == expected.use_usb_off_tool);
  FUZZ_CHECK(options.power_action == expected.power_action);
  FUZZ_CHECK(options.countdown_seconds == expected.countdown_seconds);
  FUZZ_CHECK(options.special_rom == expected.special_rom);
  FUZZ_CHECK(options.skip_chip_check == expected.skip_chip_check);
  FUZZ_CHECK(options.autoload == expected.autoload);
  FUZZ_CHECK(options.read_back == expected.read_back);
  FUZZ_CHECK(options.erase_only == expected.erase_only);
  FUZZ_CHECK(options.signature_last == expected.signature_last);
  FUZZ_CHECK(options.size_mode == expected.size_mode);
  FUZZ_CHECK(options.skip_ac_test == expected.skip_ac_test);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Arguments as NUL-separated pieces of the input: argv[1] is the first piece, even when empty.
  std::vector<std::string> args = {"ZYTBURNR", ""};
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  if (args.size() > 64) return -1;  // longer than any DOS command line
  // Writable, NUL-terminated arguments ended by a null pointer, each in its own allocation so
  // that ASan sees a read past one.
  std::vector<std::unique_ptr<char[]>> storage;
  std::vector<char*> argv;
  for (const std::string& arg : args) {
    storage.push_back(std::make_unique<char[]>(arg.size() + 1));
    std::memcpy(storage.back().get(), arg.c_str(), arg.size() + 1);
    argv.push_back(storage.back().get());
  }
  argv.push_back(nullptr);

  FlashOptions options;
  uint8_t accepted = 0xEE;
  const sim::RunResult result = sim::run_routine(fuzz::notebook().machine(), [&] {
    const OptionsResult parsed =
        parse_options(static_cast<int>(args.size()), argv.data(), &options);
    accepted = static_cast<uint8_t>(parsed);
    if (parsed == OptionsResult::Help) end_with_help();
  });
  const Expected expected = expected_parse(args);
  switch (expected.outcome) {
    case Outcome::Help:
      FUZZ_CHECK(result.exited(1));
      break;
    case Outcome::Accepted:
      FUZZ_CHECK(result.exited(0) && accepted == 1);
      check_record(options, args, argv.data());
      check_settings(options, expected.options);
      break;
    case Outcome::Rejected:
      FUZZ_CHECK(result.exited(0) && accepted == 0);
      check_record(options, args, argv.data());
      break;
  }
  FUZZ_CHECK(result.files_left_open == 0 && result.blocks_left == 0);
  return 0;
}
