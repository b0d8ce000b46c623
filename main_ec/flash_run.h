// The run state of the main EC tool, owned by its entry point for the whole program.
#pragma once

#include <stdint.h>

#include "main_ec/options.h"
#include "run/exit_status.h"
#include "run/run_state.h"

struct FlashRun : Run {
  FlashOptions options;
  bool save_failed;  // the read-back file could not be written
};
