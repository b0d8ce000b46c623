// Finding a name on the firmware's volumes and opening it.
#include "platform/uefi/volumes.h"

#include "platform/uefi/device_path.h"
#include "platform/uefi/file_rules.h"

namespace uefi {
namespace {

static_assert(sizeof(CHAR16) == sizeof(Char16));
static_assert(offsetof(EFI_FILE_INFO, FileName) == FILE_INFO_NAME_OFFSET);
static_assert(offsetof(FILEPATH_DEVICE_PATH, PathName) == DEVICE_PATH_NODE_HEADER);
static_assert(MEDIA_DEVICE_PATH == DEVICE_PATH_TYPE_MEDIA &&
              MEDIA_FILEPATH_DP == DEVICE_PATH_MEDIA_FILE_PATH &&
              END_DEVICE_PATH_TYPE == DEVICE_PATH_TYPE_END);

// The folder of the program's own file on its volume, with a trailing backslash.
CHAR16 program_folder[PATH_CAPACITY];

const uint8_t* bytes_of(const EFI_DEVICE_PATH* nodes) {
  return reinterpret_cast<const uint8_t*>(nodes);
}

EFI_FILE_HANDLE open_volume(EFI_HANDLE device) {
  EFI_GUID guid = SIMPLE_FILE_SYSTEM_PROTOCOL;
  void* interface = nullptr;
  if (env.boot->HandleProtocol(device, &guid, &interface) != EFI_SUCCESS) return nullptr;
  auto* volume = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(interface);
  EFI_FILE_HANDLE root = nullptr;
  if (volume->OpenVolume(volume, &root) != EFI_SUCCESS) return nullptr;
  return root;
}

bool resolve_with_shell(const CHAR16* name, Location* where) {
  EFI_DEVICE_PATH* full = env.shell->GetDevicePathFromFilePath(name);
  if (full == nullptr) return false;
  EFI_GUID guid = SIMPLE_FILE_SYSTEM_PROTOCOL;
  EFI_DEVICE_PATH* rest = full;
  const bool found = env.boot->LocateDevicePath(&guid, &rest, &where->device) == EFI_SUCCESS &&
                     device_path_file_path(bytes_of(rest), where->path);
  env.boot->FreePool(full);
  return found;
}

}  // namespace

void files_start() {
  EFI_GUID guid = EFI_SHELL_PROTOCOL_GUID;
  void* interface = nullptr;
  if (env.boot->LocateProtocol(&guid, nullptr, &interface) == EFI_SUCCESS) {
    env.shell = static_cast<EFI_SHELL_PROTOCOL*>(interface);
  }
  // The program's folder: its own path up to the last backslash.
  program_folder[0] = 0;
  CHAR16 own_path[PATH_CAPACITY];
  if (env.loaded_image->FilePath != nullptr &&
      device_path_file_path(bytes_of(env.loaded_image->FilePath), own_path)) {
    path_folder(own_path, program_folder);
  }
}

bool resolve(const char* name, Location* where) {
  CHAR16 wide[PATH_CAPACITY];
  if (!path_from_name(name, wide)) return false;
  if (env.shell != nullptr) return resolve_with_shell(wide, where);
  where->device = env.loaded_image->DeviceHandle;
  return path_in_folder(program_folder, wide, where->path);
}

EFI_STATUS open_at(Location* where, UINT64 mode, EFI_FILE_HANDLE* file) {
  *file = nullptr;
  EFI_FILE_HANDLE root = open_volume(where->device);
  if (root == nullptr) return EFI_NO_MEDIA;
  const EFI_STATUS status = root->Open(root, file, where->path, mode, 0);
  if (status != EFI_SUCCESS) *file = nullptr;
  root->Close(root);
  return status;
}

EFI_FILE_HANDLE open_named(const char* name, UINT64 mode) {
  Location where;
  EFI_FILE_HANDLE file = nullptr;
  if (resolve(name, &where)) open_at(&where, mode, &file);
  return file;
}

bool info_of(EFI_FILE_HANDLE file, FileInfoBuffer* out) {
  EFI_GUID guid = EFI_FILE_INFO_ID;
  UINTN size = sizeof out->bytes;
  return file->GetInfo(file, &guid, &size, out->bytes) == EFI_SUCCESS;
}

bool is_folder(const EFI_FILE_INFO* info) {
  return (info->Attribute & EFI_FILE_DIRECTORY) != 0;
}

bool is_plain_file(EFI_FILE_HANDLE file) {
  FileInfoBuffer info;
  return info_of(file, &info) && !is_folder(info.info());
}

}  // namespace uefi
