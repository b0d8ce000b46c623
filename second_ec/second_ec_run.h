// The run state of the second EC tool, owned by its entry point for the whole program.
#pragma once

#include <stdint.h>

#include "hw/ec_commands.h"
#include "image/rom_image.h"
#include "image/tags.h"
#include "platform/files.h"
#include "screen/display_name.h"
#include "screen/screen.h"

constexpr int EXIT2_DONE = 0;       // flashed and verified, or the usage box
constexpr int EXIT2_REFUSED = 3;    // refused before flash mode: the second EC was not touched
constexpr int EXIT2_EC_FAILED = 4;  // the flash failed

constexpr uint8_t MAX_BLOCK_ATTEMPTS = 11;

enum class ChipCheck2 : uint8_t { NotFound, Found, Settled };

struct SecondEcRun {
  Screen screen;
  ImageTags tags;
  EcInfo ec;
  char image_name[DISPLAY_NAME_MAX + 1];
  bool project_check;
  ChipCheck2 chip_check;
  bool special_project;
  bool refused;
  bool flash_failed;
  bool read_failed;  // the image file could not be read in the flash work
  FileHandle file;
  int32_t image_length;  // the image file's length, as the size rule measured it
  RomImage image;        // low and high half of the current 64 KiB block
  RomImage readback;     // what the verify read, same shape
  uint16_t maker_code;
  uint16_t block;
  uint32_t flash_bytes;  // bytes sent so far, never more than the bytes scanned
  uint32_t saved_bytes;  // flash_bytes before the first attempt on the current block
};

// The closing steps through which every run past the first screen ends: a 5-second pause, then
// keyboard on, IRQ1 unmasked, grey on black, normal cursor; file and buffers given back.
[[noreturn]] void close_run(SecondEcRun* run, int status);
