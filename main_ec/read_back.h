// The read-back of the EC's ROM into "ECRom.bin".
#pragma once

#include <stdint.h>

#include "main_ec/flash_run.h"

constexpr char READ_BACK_FILE[] = "ECRom.bin";
// The read-back is written under the first of ECROM000.TMP to ECROM999.TMP that is not taken.
constexpr char READ_BACK_TEMPORARY[] = "ECROM000.TMP";
constexpr uint8_t TEMPORARY_DIGITS = 5;  // where the three digits stand

// Reads the first 64 KiB of the ROM into the read-back halves until every byte was read alike
// twice in a row (the image halves, which a read-back does not flash, hold the earlier reads),
// and saves them in "ECRom.bin", replacing an existing file only once every byte is safely
// written. Nothing is saved when the EC let a read run out of its wait or kept giving different
// answers.
void read_back_rom(FlashRun* run);
