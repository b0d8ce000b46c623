// File services on UEFI firmware: the program's open files on the firmware's volumes (see
// volumes.h for how a name is found). Renaming and removing are in rename.cpp.
#include "platform/files.h"
#include "platform/uefi/file_rules.h"
#include "platform/uefi/file_table.h"
#include "platform/uefi/volumes.h"

namespace uefi {
namespace {

FileTable files;

FileHandle keep(EFI_FILE_HANDLE file, bool written) {
  const FileHandle kept = files.add(file, written);
  if (kept == FILE_INVALID) file->Close(file);
  return kept;
}

EFI_FILE_HANDLE handle_of(FileHandle file) {
  return static_cast<EFI_FILE_HANDLE>(files.handle(file));
}

bool close(FileHandle file) {
  EFI_FILE_HANDLE handle = handle_of(file);
  if (handle == nullptr) return false;
  bool ok = true;
  if (files.written(file)) ok = handle->Flush(handle) == EFI_SUCCESS;
  ok = handle->Close(handle) == EFI_SUCCESS && ok;
  files.remove(file);
  return ok;
}

}  // namespace

void files_finish() {
  FirmwareTurn turn;
  for (size_t i = 0; i < FileTable::CAPACITY; ++i)
    close(static_cast<FileHandle>(i));
}

}  // namespace uefi

FileHandle file_open_read(const char* name) {
  using namespace uefi;
  FirmwareTurn turn;
  EFI_FILE_HANDLE file = open_named(name, MODE_READ);
  if (file == nullptr) return FILE_INVALID;
  if (!is_plain_file(file)) {
    file->Close(file);
    return FILE_INVALID;
  }
  return keep(file, false);
}

int32_t file_read(FileHandle file, void* buffer, uint32_t count) {
  using namespace uefi;
  FirmwareTurn turn;
  EFI_FILE_HANDLE handle = handle_of(file);
  if (handle == nullptr) return -1;
  UINTN size = count;
  if (handle->Read(handle, &size, buffer) != EFI_SUCCESS) return -1;
  return static_cast<int32_t>(size);
}

bool file_rewind(FileHandle file) {
  using namespace uefi;
  FirmwareTurn turn;
  EFI_FILE_HANDLE handle = handle_of(file);
  return handle != nullptr && handle->SetPosition(handle, 0) == EFI_SUCCESS;
}

bool file_length(const char* name, int32_t* length) {
  using namespace uefi;
  FirmwareTurn turn;
  EFI_FILE_HANDLE file = open_named(name, MODE_READ);
  if (file == nullptr) return false;
  FileInfoBuffer info;
  const bool known = info_of(file, &info);
  if (known) *length = file_length_of(info.info()->FileSize);
  file->Close(file);
  return known;
}

FileHandle file_create(const char* name) {
  using namespace uefi;
  FirmwareTurn turn;
  EFI_FILE_HANDLE file = open_named(name, MODE_CREATE);
  if (file == nullptr) return FILE_INVALID;
  FileInfoBuffer buffer;
  EFI_FILE_INFO* info = buffer.info();
  if (!info_of(file, &buffer) || is_folder(info)) {
    file->Close(file);
    return FILE_INVALID;
  }
  if (info->FileSize != 0) {
    // An existing file is emptied; where the firmware cannot shorten it, it is made anew.
    EFI_GUID guid = EFI_FILE_INFO_ID;
    info->FileSize = 0;
    if (file->SetInfo(file, &guid, info->Size, info) != EFI_SUCCESS) {
      if (file->Delete(file) != EFI_SUCCESS) return FILE_INVALID;
      file = open_named(name, MODE_CREATE);
      if (file == nullptr) return FILE_INVALID;
    }
  }
  return keep(file, true);
}

FileHandle file_create_new(const char* name) {
  using namespace uefi;
  FirmwareTurn turn;
  Location where;
  if (files.full() || !resolve(name, &where)) return FILE_INVALID;  // nothing made in vain
  // Only a name the firmware reports as not found is made; anything that opens is taken.
  EFI_FILE_HANDLE file = nullptr;
  const EFI_STATUS found = open_at(&where, MODE_READ, &file);
  if (found == EFI_SUCCESS) {
    file->Close(file);
    return FILE_TAKEN;
  }
  if (found != EFI_NOT_FOUND) return FILE_INVALID;
  if (open_at(&where, MODE_CREATE, &file) != EFI_SUCCESS) return FILE_INVALID;
  // Made by someone else in between (a folder, or a file with data in it): left as it is.
  FileInfoBuffer info;
  const bool known = info_of(file, &info);
  if (!known || is_folder(info.info()) || info.info()->FileSize != 0) {
    file->Close(file);
    return known ? FILE_TAKEN : FILE_INVALID;
  }
  return keep(file, true);
}

int32_t file_write(FileHandle file, const void* buffer, uint32_t count) {
  using namespace uefi;
  FirmwareTurn turn;
  EFI_FILE_HANDLE handle = handle_of(file);
  if (handle == nullptr) return -1;
  UINTN size = count;
  if (handle->Write(handle, &size, const_cast<void*>(buffer)) != EFI_SUCCESS) return -1;
  return static_cast<int32_t>(size);
}

bool file_close(FileHandle file) {
  using namespace uefi;
  FirmwareTurn turn;
  return close(file);
}
