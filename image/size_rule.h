// Which image lengths each size mode accepts.
#pragma once

#include <stdint.h>

#include "image/rom_image.h"

constexpr int32_t IMAGE_64K = 65536;
constexpr int32_t IMAGE_128K = 131072;

enum class SizeVerdict : uint8_t { Accepted, Over64K, Not128K };

constexpr char SIZE_OVER_64K_MESSAGE[] = "The ROM file size is over 64K.";
constexpr char SIZE_NOT_128K_FORMAT[] =
    "The ROM file size is %ld,it's wrong,check your file, please.";

// The length of the named file through a second, independent handle; false when it cannot be
// opened that way or has no length (then the size rule cannot be applied, and the image is
// refused). A file of 2 GiB or more measures INT32_MAX, which both size modes refuse.
bool measure_image_length(const char* name, int32_t* length);

// 64 KiB mode: at most 65536 bytes. 128 KiB mode: 65536 to 131072 bytes.
SizeVerdict check_image_size(int32_t length, SizeMode mode);
