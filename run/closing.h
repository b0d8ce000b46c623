// How a run ends: leaving flash mode, the outcome on the status line, refusals and the closing
// steps every run past the first screen takes.
#pragma once

#include "run/run_state.h"

// Leaves flash mode: EXIT_FLASH, 100 ms, the profile's after-flash command, and the keyboard
// interface on again.
void leave_flash_mode(const Run* run);

// The profile's closing pause, then keyboard on, IRQ1 unmasked, grey on black, normal cursor;
// file and buffers given back; then the program ends with `status`.
[[noreturn]] void close_run(Run* run, int status);

// The message in light red on the status line, then the run ends with EXIT_REFUSED.
[[noreturn]] void refuse(Run* run, const char* message);

// The text in light red on the status line.
void show_failure(const char* text);
// The outcome on the status line: "Flash Error !" in light red, or "Flash Completely !" in
// yellow.
void show_flash_error();
void show_flash_complete();
// The power message under the screen, on black.
void show_power_message(const char* text);
