// One attempt at programming and verifying the image's blocks, as both programs make it: the
// program pass with its meter and byte count, the verify pass with its red and white cells,
// and the verify mark.
#pragma once

#include <stdint.h>

#include "run/run_state.h"

constexpr uint32_t SIGNATURE_SIZE = 1024;  // the signature stretch at the start of block 0

// Sends bytes [first, end) of one half after its program frame with the profile's routine.
// False when a byte could not be sent (the timed wait: the EC stopped taking bytes for more
// than 15 s): nothing more is sent.
bool program_half(Run* run, const uint8_t* source, uint32_t first, uint32_t end);

// Programs and verifies every half of the image, the first two as block `block` and any further
// two as the next block. True when every byte read back equals the image; a read that ran out of
// its wait ends the verify there, as a difference. With LowHalfDifference::StopsInFlashMode a
// wrong byte (or a read that ran out) in a low half ends the run here.
bool program_and_verify(Run* run, uint8_t block);
