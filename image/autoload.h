// The auto-load patch: two bytes of the first auto-load signature in the low half of the image
// are set by the /ad, /an or /af option before programming. The file itself is never changed.
#pragma once

#include <stdint.h>

#include "image/rom_image.h"

enum class AutoloadMode : uint8_t { None = 0, Disable = 1, On = 2, Off = 3 };

// Signature: bytes i and i+1 are 0xA5, byte i+3 is 0x85 (byte i+2 may hold anything). The first
// patch byte is i+2, the second i+8. A signature whose second patch byte would lie beyond the
// half counts as none: nothing is read or written past the half.
constexpr uint8_t AUTOLOAD_MARK = 0xA5;
constexpr uint8_t AUTOLOAD_END = 0x85;
constexpr uint32_t AUTOLOAD_SECOND_PATCH = 8;

// Patches half 0 and returns the message to show at (16, 6), or nullptr when nothing changed.
const char* apply_autoload_patch(uint8_t* half0, AutoloadMode mode, SizeMode size);
