// The run state of the second EC tool, owned by its entry point for the whole program.
#pragma once

#include <stdint.h>

#include "run/exit_status.h"
#include "run/run_state.h"
#include "screen/display_name.h"

struct SecondEcRun : Run {
  char name_shown[DISPLAY_NAME_MAX + 1];  // image_name points here
  bool read_failed;                       // the image file could not be read while flashing
  uint16_t block;
};
