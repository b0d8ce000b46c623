// The run state of the main EC tool, owned by its entry point for the whole program.
#pragma once

#include <stdint.h>

#include "hw/ec_commands.h"
#include "image/rom_image.h"
#include "image/tags.h"
#include "main_ec/options.h"
#include "platform/files.h"
#include "screen/screen.h"

// Exit statuses, so that a script can tell a flash from a refusal.
constexpr int EXIT_DONE = 0;         // flashed and verified, read back and saved, erased; usage
constexpr int EXIT_HELP = 1;         // the option list was shown
constexpr int EXIT_BAD_COMMAND = 2;  // the command line was rejected
constexpr int EXIT_REFUSED = 3;      // refused before flash mode: the EC was not touched
constexpr int EXIT_EC_FAILED = 4;    // the operation on the EC failed or its result was not saved

// Progress cells in row 11 and the flash byte counter behind "Flash Bytes  :".
struct ProgressMeter {
  uint16_t counter;         // bytes since the last cell
  uint16_t program_column;  // 4-77
  uint16_t verify_column;   // 4-77
  int32_t flash_bytes;      // bytes sent in the current attempt, at most the image length
  uint16_t verify_failed;   // 1 once a byte read back differed in the current attempt
};

enum class ChipCheck : uint8_t { NotFound, Found, Settled };

struct FlashRun {
  Screen screen;
  FlashOptions options;
  EcInfo ec;
  ImageTags tags;
  RomImage image;
  RomImage readback;
  FileHandle file;
  bool project_check;
  ChipCheck chip_check;
  bool special_project;  // keyboard and aux device stay enabled while flashing
  uint16_t completion;   // non-zero: "Flash Completely !" at a successful finish
  bool flash_failed;     // every attempt failed
  bool save_failed;      // the read-back file could not be written
  uint8_t attempts;      // failed attempts so far
  ProgressMeter meter;
};

// The common finish of every run past the first screen: keyboard on, IRQ1 unmasked, grey on
// black, normal cursor, buffers and file given back; then the program ends with `status`.
[[noreturn]] void finish_run(FlashRun* run, int status);
