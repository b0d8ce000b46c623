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

// Fills `options` from argv[1..argc-1] (argc >= 2). 1 = accepted, 0 = rejected. /ah shows the
// help and ends the program with status 1.
uint8_t parse_options(int argc, char** argv, FlashOptions* options);

[[noreturn]] void show_help();
