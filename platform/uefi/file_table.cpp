// The program's open files.
#include "platform/uefi/file_table.h"

namespace uefi {

FileHandle FileTable::add(void* handle, bool written) {
  if (handle == nullptr) return FILE_INVALID;
  for (size_t i = 0; i < CAPACITY; ++i) {
    if (slots_[i].handle == nullptr) {
      slots_[i] = Slot{handle, written};
      return static_cast<FileHandle>(i);
    }
  }
  return FILE_INVALID;
}

bool FileTable::full() const {
  for (const Slot& in_use : slots_) {
    if (in_use.handle == nullptr) return false;
  }
  return true;
}

const FileTable::Slot* FileTable::slot(FileHandle file) const {
  if (file < 0 || static_cast<size_t>(file) >= CAPACITY) return nullptr;
  return &slots_[file];
}

void* FileTable::handle(FileHandle file) const {
  const Slot* in_use = slot(file);
  return in_use != nullptr ? in_use->handle : nullptr;
}

bool FileTable::written(FileHandle file) const {
  const Slot* in_use = slot(file);
  return in_use != nullptr && in_use->handle != nullptr && in_use->written;
}

void FileTable::remove(FileHandle file) {
  if (slot(file) != nullptr) slots_[file] = Slot{};
}

}  // namespace uefi
