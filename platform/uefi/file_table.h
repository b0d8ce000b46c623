// The program's open files: a FileHandle is a slot holding the firmware's handle (kept as an
// opaque pointer) and whether the file was opened for writing.
#pragma once

#include <stddef.h>

#include "platform/files.h"

namespace uefi {

class FileTable {
 public:
  static constexpr size_t CAPACITY = 8;

  // The first free slot, or FILE_INVALID when all are in use (or `handle` is null).
  FileHandle add(void* handle, bool written);
  bool full() const;
  // The firmware's handle; nullptr for a FileHandle out of range or not in use.
  void* handle(FileHandle file) const;
  bool written(FileHandle file) const;
  void remove(FileHandle file);

 private:
  struct Slot {
    void* handle = nullptr;
    bool written = false;
  };
  const Slot* slot(FileHandle file) const;

  Slot slots_[CAPACITY];
};

}  // namespace uefi
