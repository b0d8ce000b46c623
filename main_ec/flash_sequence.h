// From the accepted image to the power action: quiesce, load, patch, flash mode, then read back,
// erase only, or erase and up to 11 program-and-verify attempts; result, countdown, power.
#pragma once

#include <stdint.h>

#include "main_ec/flash_run.h"

constexpr char DEFAULT_USB_OFF_COMMAND[] = "HUBNAP21.EXE";

void run_usb_off_tool(FlashRun* run);
void enter_flash_mode();

// Runs the rest of the program; ends in close_run.
[[noreturn]] void flash_sequence(FlashRun* run);
