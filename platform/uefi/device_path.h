// The file path a UEFI device path names, read from its bytes: nodes of a type byte, a sub-type
// byte and a 16-bit little-endian length (the 4-byte header included), up to an end node.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/uefi/paths.h"

namespace uefi {

constexpr uint8_t DEVICE_PATH_TYPE_MEDIA = 0x04;
constexpr uint8_t DEVICE_PATH_MEDIA_FILE_PATH = 0x04;
constexpr uint8_t DEVICE_PATH_TYPE_END = 0x7F;
constexpr uint8_t DEVICE_PATH_TYPE_MASK = 0x7F;
constexpr size_t DEVICE_PATH_NODE_HEADER = 4;

// The text of the file-path nodes, joined with '\' where neither side has one ("\EFI\BOOT" and
// "BOOTX64.EFI" give "\EFI\BOOT\BOOTX64.EFI"). False when there is none, when it does not fit,
// or at a node shorter than its header (which would never reach the end).
bool device_path_file_path(const uint8_t* nodes, Char16* path);

}  // namespace uefi
