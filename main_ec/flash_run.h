// The run state of the main EC tool, owned by its entry point for the whole program.
#pragma once

#include <stdint.h>

#include "main_ec/options.h"
#include "run/exit_status.h"
#include "run/run_state.h"

// Progress cells in row 11 and the flash byte counter behind "Flash Bytes  :".
struct ProgressMeter {
  uint16_t counter;         // bytes since the last cell
  uint16_t program_column;  // 4-77
  uint16_t verify_column;   // 4-77
  int32_t flash_bytes;      // bytes sent in the current attempt, at most the image length
  uint16_t verify_failed;   // 1 once a byte read back differed in the current attempt
};

struct FlashRun : Run {
  FlashOptions options;
  uint16_t completion;  // non-zero: "Flash Completely !" at a successful finish
  bool save_failed;     // the read-back file could not be written
  ProgressMeter meter;
};
