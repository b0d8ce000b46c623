// The command line of the main EC tool: image file name, then an option or the USB-off tool's
// command, then options. Only the second and third character of an option are looked at.
#pragma once

#include <stdint.h>

#include "image/autoload.h"
#include "image/rom_image.h"
#include "screen/display_name.h"

enum class PowerAction : uint8_t { Shutdown, ColdBoot, StayInDos };

struct FlashOptions {
  const char* image_path;                 // argument 1 as given: the file to open
  char image_name[DISPLAY_NAME_MAX + 1];  // what the info page shows of it
  const char* usb_off_command;            // argument 2 when not an option, kept whole; or ""
  char usb_off_display[DISPLAY_NAME_MAX + 1];
  bool use_usb_off_tool;      // /u
  PowerAction power_action;   // /h, /c, /p
  uint8_t countdown_seconds;  // digit behind /c or /h; 0 means 5
  bool special_rom;           // /s
  bool skip_chip_check;       // /i
  AutoloadMode autoload;      // /ad /an /af
  bool read_back;             // /r
  bool erase_only;            // /e
  bool signature_last;        // /m
  SizeMode size_mode;         // /f2: 128 KiB, /f anything else: 64 KiB
  bool skip_ac_test;          // /k
};

enum class OptionsResult : uint8_t { Rejected = 0, Accepted = 1, Help = 2 };

// Fills `options` from argv[1..argc-1] (argc >= 2). /ah ends the parsing with Help: the options
// before it are taken, those after it are never looked at.
OptionsResult parse_options(int argc, char** argv, FlashOptions* options);

// What the program does with OptionsResult::Help: the option list on standard output, on a
// cleared screen; grey on black and the normal cursor; then the program ends with EXIT_HELP.
[[noreturn]] void end_with_help();
