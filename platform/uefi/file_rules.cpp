// What the UEFI backend decides about a file before it asks the firmware.
#include "platform/uefi/file_rules.h"

namespace uefi {

int32_t file_length_of(uint64_t size) {
  constexpr uint64_t LENGTH_MAX = 0x7FFFFFFF;
  return static_cast<int32_t>(size > LENGTH_MAX ? LENGTH_MAX : size);
}

size_t file_info_size(size_t name_length, size_t capacity) {
  if (capacity < FILE_INFO_NAME_OFFSET) return 0;
  const size_t room = (capacity - FILE_INFO_NAME_OFFSET) / sizeof(Char16);  // the zero included
  if (name_length >= room) return 0;
  return FILE_INFO_NAME_OFFSET + (name_length + 1) * sizeof(Char16);
}

RenameCheck check_rename(const Char16* from, const Char16* to, bool same_volume,
                         size_t info_capacity) {
  if (!same_volume) return RenameCheck::OtherVolume;
  if (path_same(from, to)) return RenameCheck::SameFile;
  if (!path_same_folder(from, to)) return RenameCheck::OtherFolder;
  if (file_info_size(path_length(to), info_capacity) == 0) return RenameCheck::NameTooLong;
  return RenameCheck::Ready;
}

}  // namespace uefi
