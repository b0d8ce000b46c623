#include "main_ec/options.h"

#include "main_ec/zytburnr.h"

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "run/exit_status.h"
#include "screen/screen.h"

namespace {

const char* const HELP_LINES[] = {
    "        /ad -> Autoload Disable                  ",
    "        /an -> Autoload oN                       ",
    "        /af -> Autoload oFF                      ",
    "        /ah -> Help                               ",
    "        /cx -> wait x(0~9) second(s) to do Coldboot.  ",
    "        /e  -> Erase EC ROM only. ",
    "        /f  -> assign update Flash size 0:64K, 2: 128K",
    "        /hx -> wait x(0~9) second(s) to do sHutdown.  ",
    "        /i  -> don't check EC ID code.           ",
    "        /k  -> sKip check the AC adapter.        ",
    "        /m  -> The signature(mirro code) area lastest updated.   ",
    "        /p  -> stay in DOS                       ",
    "        /r  -> fetch EC ROM code.                ",
    "        /s  -> update Special ROM type, as MXIC  ",
    "        /u  -> plugged HUBNAP tool. as HUBNAP.exe",
};

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

void write_line(const char* text) {
  size_t length = 0;
  while (text[length] != '\0')
    ++length;
  stdout_write(text, length);
  stdout_write("\n", 1);
}

void set_defaults(FlashOptions* options) {
  options->image_path = "";
  options->image_name[0] = '\0';
  options->usb_off_command = "";
  options->usb_off_display[0] = '\0';
  options->use_usb_off_tool = false;
  options->power_action = PowerAction::Shutdown;
  options->countdown_seconds = 0;
  options->special_rom = false;
  options->skip_chip_check = false;
  options->autoload = AutoloadMode::None;
  options->read_back = false;
  options->erase_only = false;
  options->signature_last = false;
  options->size_mode = SizeMode::Size64K;
  options->skip_ac_test = false;
}

void take_seconds(FlashOptions* options, char parameter) {
  if (is_digit(parameter)) options->countdown_seconds = static_cast<uint8_t>(parameter - '0');
}

// One option: its letter and parameter.
OptionsResult take_option(FlashOptions* options, char letter, char parameter) {
  switch (upper(letter)) {
    case 'A':
      switch (upper(parameter)) {
        case 'D':
          options->autoload = AutoloadMode::Disable;
          return OptionsResult::Accepted;
        case 'N':
          options->autoload = AutoloadMode::On;
          return OptionsResult::Accepted;
        case 'F':
          options->autoload = AutoloadMode::Off;
          return OptionsResult::Accepted;
        case 'H':
          return OptionsResult::Help;
        default:
          return OptionsResult::Rejected;
      }
    case 'C':
      options->power_action = PowerAction::ColdBoot;
      take_seconds(options, parameter);
      return OptionsResult::Accepted;
    case 'E':
      options->erase_only = true;
      return OptionsResult::Accepted;
    case 'F':
      options->size_mode = parameter == '2' ? SizeMode::Size128K : SizeMode::Size64K;
      return OptionsResult::Accepted;
    case 'H':
      options->power_action = PowerAction::Shutdown;
      take_seconds(options, parameter);
      return OptionsResult::Accepted;
    case 'I':
      options->skip_chip_check = true;
      return OptionsResult::Accepted;
    case 'K':
      options->skip_ac_test = true;
      return OptionsResult::Accepted;
    case 'M':
      options->signature_last = true;
      return OptionsResult::Accepted;
    case 'P':
      options->power_action = PowerAction::StayInDos;
      return OptionsResult::Accepted;
    case 'R':
      options->read_back = true;
      return OptionsResult::Accepted;
    case 'S':
      options->special_rom = true;
      return OptionsResult::Accepted;
    case 'U':
      options->use_usb_off_tool = true;
      return OptionsResult::Accepted;
    default:
      return OptionsResult::Rejected;
  }
}

}  // namespace

OptionsResult parse_options(int argc, char** argv, FlashOptions* options) {
  set_defaults(options);
  options->image_path = argv[ZYTBURNR_IMAGE_ARGUMENT];
  display_copy(argv[ZYTBURNR_IMAGE_ARGUMENT], true, options->image_name);
  for (int index = 2; index < argc; ++index) {
    const char* arg = argv[index];
    if (index == 2 && arg[0] != '/') {
      // Not an option, whatever it holds: the USB-off tool's command line.
      options->usb_off_command = arg;
      display_copy(arg, false, options->usb_off_display);
      continue;
    }
    // The first character of later arguments is not examined: -k and xk act as /k.
    const char letter = arg[0] == '\0' ? '\0' : arg[1];
    const char parameter = letter == '\0' ? '\0' : arg[2];
    const OptionsResult result = take_option(options, letter, parameter);
    if (result != OptionsResult::Accepted) return result;
  }
  return OptionsResult::Accepted;
}

void end_with_help() {
  clear_screen();
  stdout_write("\n", 1);
  for (const char* line : HELP_LINES)
    write_line(line);
  stdout_write("\n", 1);
  set_text_colour(COLOUR_LIGHT_GREY);
  set_text_background(COLOUR_BLACK);
  bios_set_cursor(CURSOR_NORMAL);
  program_exit(EXIT_HELP);
}
