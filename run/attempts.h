// Erasing a block and the attempts at programming and verifying it, as both programs make them.
#pragma once

#include <stdint.h>

#include "run/run_state.h"

// "Waitting Erase..... " on the status line while the block is erased, then the line wiped.
void erase_block(const Run* run, uint8_t block);

// After a pause of 1 s, program-and-verify attempts at the erased block until one verifies or
// the profile's attempt limit is reached; after each failure the retry rule. False when every
// attempt failed. The flash byte count starts each attempt where it stood before the first.
bool program_with_attempts(Run* run, uint8_t block);
