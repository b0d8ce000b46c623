// What the UEFI backend decides about a file before it asks the firmware: the length the programs
// see, and whether a rename can be done at all, checked before anything is deleted.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/uefi/paths.h"

namespace uefi {

// EFI_FILE_INFO: 80 bytes of sizes, times and attributes, then the name with its zero. A record
// buffer holds any path.
constexpr size_t FILE_INFO_NAME_OFFSET = 80;
constexpr size_t FILE_INFO_CAPACITY = FILE_INFO_NAME_OFFSET + PATH_CAPACITY * sizeof(Char16);

// A file's size as a 32-bit length: past INT32_MAX (2 GiB and more) it reads as INT32_MAX.
int32_t file_length_of(uint64_t size);

// The bytes of an EFI_FILE_INFO record naming `name_length` characters; 0 when that is more
// than `capacity`.
size_t file_info_size(size_t name_length, size_t capacity);

// FAT cannot rename onto an existing file: the old one is deleted first, and nothing can bring it
// back when the rename then fails. So all that can stand in the way is checked before.
enum class RenameCheck : uint8_t {
  Ready,
  SameFile,     // `to` names `from` itself: there is nothing to do, and nothing to delete
  OtherVolume,  // SetInfo renames within a volume
  OtherFolder,  // a rename moves no file to another folder
  NameTooLong,  // the new name does not fit the file information record
};
RenameCheck check_rename(const Char16* from, const Char16* to, bool same_volume,
                         size_t info_capacity);

}  // namespace uefi
