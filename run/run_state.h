// What a run of either program holds from its first screen to its end. Each program's own run
// record extends it with what is the program's alone.
#pragma once

#include <stdint.h>

#include "hw/ec_commands.h"
#include "image/rom_image.h"
#include "image/tags.h"
#include "platform/files.h"
#include "run/meter.h"
#include "run/profile.h"
#include "screen/screen.h"

struct Run {
  const RunProfile* profile;
  Screen screen;
  EcInfo ec;
  ImageTags tags;
  RomImage image;     // image.length: the file's length, as the size rule measured it
  RomImage readback;  // what the verify read, same shape
  FileHandle file;
  const char* image_path;  // the file to open
  const char* image_name;  // what the info page shows of it
  bool skip_chip_check;
  bool special_project;         // keyboard and aux device stay enabled while flashing
  bool flash_failed;            // every attempt at a block failed
  bool signature_last;          // the first 1024 bytes of block 0 are programmed after the rest
  uint8_t program_instruction;  // what the program frames ask the flash part to do
  int32_t flash_bytes;          // "Flash Bytes": sent so far, never more than the meter base
  ProgressMeter meter;
};

// A fresh run for the program the profile describes, its image not yet named.
void init_run(Run* run, const RunProfile* profile);
