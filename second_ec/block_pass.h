// One attempt at programming and verifying the current 64 KiB block of the second EC.
#pragma once

#include <stdint.h>

#include "second_ec/second_ec_run.h"

constexpr uint16_t VERIFY_STEP = 885;
constexpr uint32_t PROGRAM_STEP_EXTRA = 37;

// 1 when every byte read back equals the image; 0 when a byte of the high half differed or the
// EC stopped taking bytes for more than 15 s (then nothing more is sent in the attempt). A
// difference in the low half shows its diagnostic and ends the program: the second EC stays
// in flash mode for a new run, the host is given back its keyboard.
uint8_t program_and_verify_block(SecondEcRun* run);
