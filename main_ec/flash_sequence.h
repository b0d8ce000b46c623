// From the accepted image to the power action: quiesce, load, patch, flash mode, then read back,
// erase only, or erase and up to 11 program-and-verify attempts; result, countdown, power.
#pragma once

#include "main_ec/flash_run.h"

// Runs the rest of the program; ends in close_run.
[[noreturn]] void flash_sequence(FlashRun* run);
