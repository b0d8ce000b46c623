// Finding a name on the firmware's Simple File System volumes and opening it: the way the shell
// finds it (relative to its current directory, or on the volume its map names, "FS1:\x\y");
// without the shell, relative to the folder the program was loaded from, on that volume.
#pragma once

#include "platform/uefi/file_rules.h"
#include "platform/uefi/paths.h"
#include "platform/uefi/uefi_env.h"

namespace uefi {

constexpr UINT64 MODE_READ = EFI_FILE_MODE_READ;
constexpr UINT64 MODE_WRITE = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
constexpr UINT64 MODE_CREATE = MODE_WRITE | EFI_FILE_MODE_CREATE;

// Where a name is: the volume's device and the path on it.
struct Location {
  EFI_HANDLE device = nullptr;
  CHAR16 path[PATH_CAPACITY];
};

bool resolve(const char* name, Location* where);

// Opens the file at `where`: EFI_SUCCESS and the handle, or the firmware's reason.
EFI_STATUS open_at(Location* where, UINT64 mode, EFI_FILE_HANDLE* file);

// Opens the named file; nullptr when it cannot.
EFI_FILE_HANDLE open_named(const char* name, UINT64 mode);

// A file's information record with room for any path. Each caller holds its own, so that the
// information of several files can be kept at once.
struct FileInfoBuffer {
  alignas(EFI_FILE_INFO) uint8_t bytes[FILE_INFO_CAPACITY];

  EFI_FILE_INFO* info() { return reinterpret_cast<EFI_FILE_INFO*>(bytes); }
  const EFI_FILE_INFO* info() const { return reinterpret_cast<const EFI_FILE_INFO*>(bytes); }
};

// Reads the file's information into `out`; false when the firmware cannot.
bool info_of(EFI_FILE_HANDLE file, FileInfoBuffer* out);
bool is_folder(const EFI_FILE_INFO* info);
// A file (not a folder) whose information can be read.
bool is_plain_file(EFI_FILE_HANDLE file);

}  // namespace uefi
