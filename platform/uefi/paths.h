// File paths on a UEFI volume as UCS-2 text ("\ZYT\ECRom.bin"), worked out without the firmware.
// Every path lives in a buffer of PATH_CAPACITY characters, its terminating zero included.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace uefi {

using Char16 = uint16_t;  // the firmware's CHAR16
constexpr size_t PATH_CAPACITY = 260;

size_t path_length(const Char16* path);

// Appends one character, '/' as '\'; false, with `path` as it was, when there is no room.
bool path_append(Char16* path, size_t* length, Char16 c);

// A program's file name as a volume path: its ASCII characters, '/' as '\'. False when the name
// is empty or too long.
bool path_from_name(const char* name, Char16* path);

// `name` as found without the shell: from the volume's root when it starts with '\', otherwise
// after `folder` (which ends with '\', or is empty). False when the result is too long.
bool path_in_folder(const Char16* folder, const Char16* name, Char16* path);

// The folder part of `path`: up to and including its last '\'; empty when it has none.
void path_folder(const Char16* path, Char16* folder);

// The same path, or the same folder part, for FAT: ASCII letters in either case are equal.
bool path_same(const Char16* a, const Char16* b);
bool path_same_folder(const Char16* a, const Char16* b);

}  // namespace uefi
