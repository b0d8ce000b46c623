// One attempt at programming and verifying the image, and the read-back of the EC's ROM.
#pragma once

#include <stdint.h>

#include "main_ec/flash_run.h"

constexpr uint8_t HALF_CODE_SIGNATURE = 255;  // the first 1024 bytes of half 0
constexpr uint32_t SIGNATURE_SIZE = 1024;
constexpr uint16_t PROGRESS_CELLS = 74;
constexpr uint16_t READ_BACK_STEP = 885;
constexpr char READ_BACK_FILE[] = "ECRom.bin";
// The read-back is written under the first of ECROM000.TMP to ECROM999.TMP that is not taken.
constexpr char READ_BACK_TEMPORARY[] = "ECROM000.TMP";
constexpr uint8_t TEMPORARY_DIGITS = 5;  // where the three digits stand

// Sends one half (or, with code 255 and /m, the signature stretch) after its program frame.
// 0 when the EC stopped taking bytes for more than 15 s: nothing more is sent.
uint8_t program_half(FlashRun* run, const uint8_t* source, uint8_t half_code);
// Reads 32768 bytes into the read-back half and compares; returns the verify failure flag.
uint16_t verify_half(FlashRun* run, const uint8_t* image_half, uint8_t* readback_half);
// One attempt after the erase: 1 when programmed and verified without a difference.
uint8_t program_and_verify(FlashRun* run);
// Reads the first 64 KiB of the ROM into the read-back halves and saves them in "ECRom.bin",
// replacing an existing file only once every byte is safely written. Nothing is saved when the
// EC let a read run out of its wait.
void read_back_rom(FlashRun* run);
