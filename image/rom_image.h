// The ROM image in memory: 32 KiB halves (two per 64 KiB flash block), every byte the file does
// not supply left at 0xFF, the erased state of flash.
#pragma once

#include <stdint.h>

#include "platform/files.h"

constexpr uint32_t HALF_SIZE = 32768;
constexpr uint8_t MAX_HALVES = 4;
constexpr uint8_t ERASED_BYTE = 0xFF;

// Shown when the image file cannot be read as a whole from its start.
constexpr char READ_FAILED_MESSAGE[] = "Can not read file !";

enum class SizeMode : uint8_t { Size64K, Size128K };

constexpr uint8_t half_count(SizeMode mode) {
  return mode == SizeMode::Size128K ? 4 : 2;
}

struct RomImage {
  uint8_t* halves[MAX_HALVES];  // half k holds file bytes 32768*k .. 32768*k + 32767
  uint8_t half_count;
  uint16_t bytes_read[MAX_HALVES];  // file bytes that went into each half, 0-32768
  int32_t length;                   // length of the image file in bytes
  uint16_t checksum;                // sum of the file bytes read, modulo 65536
};

// Obtains the halves of an image from conventional memory, each 32768 bytes on its own. False
// when one cannot be obtained; the ones obtained so far stay in `image` for release_halves.
bool obtain_halves(RomImage* image, SizeMode mode);
void release_halves(RomImage* image);
// What a run holds of its image when it ends, on any path: closes the file if it is still open
// (leaving it FILE_INVALID) and releases the halves of both images.
void release_image_work(FileHandle* file, RomImage* image, RomImage* readback);

// Fills every half of both images with 0xFF, then reads the file, from where it stands, into the
// image halves in order; records the bytes read per half and their checksum. False when a read
// failed: the halves then do not hold the file, and nothing may be flashed from them.
bool load_image(FileHandle file, RomImage* image, RomImage* readback);
