// BIOS keyboard and video services.
#pragma once

#include <stdint.h>

constexpr uint8_t SCAN_Y = 0x15;  // scan code of the Y key, shifted or not

// Waits for one key press and returns its scan code (not its character code). Keys arrive
// through IRQ1: with the keyboard interrupt masked this never completes on a real machine.
uint8_t bios_read_key();

constexpr uint8_t CURSOR_HIDDEN = 0;  // start line 0x2B (no-cursor bit 0x20 + line 11), end 0x0C
constexpr uint8_t CURSOR_NORMAL = 1;  // start line 0x0B, end line 0x0C

void bios_set_cursor(uint8_t mode);
