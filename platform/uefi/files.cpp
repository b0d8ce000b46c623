// File services on UEFI firmware: Simple File System volumes. A name is found the way the shell
// finds it (relative to its current directory, or on the volume its map names, "FS1:\x\y");
// without the shell, relative to the folder the program was loaded from, on that volume.
#include "platform/files.h"
#include "platform/uefi/uefi_env.h"

namespace uefi {
namespace {

constexpr size_t PATH_CAPACITY = 260;
constexpr size_t MAX_FILES = 8;
constexpr size_t FILE_INFO_HEADER = offsetof(EFI_FILE_INFO, FileName);
constexpr size_t FILE_PATH_HEADER = offsetof(FILEPATH_DEVICE_PATH, PathName);

struct OpenFile {
  EFI_FILE_HANDLE handle = nullptr;
  bool written = false;
};
OpenFile files[MAX_FILES];

// The folder of the program's own file on its volume, with a trailing backslash.
CHAR16 program_folder[PATH_CAPACITY];

alignas(8) uint8_t info_buffer[FILE_INFO_HEADER + PATH_CAPACITY * sizeof(CHAR16)];

struct Location {
  EFI_FILE_HANDLE root = nullptr;
  CHAR16 path[PATH_CAPACITY];
};

bool append(CHAR16* to, size_t* length, CHAR16 c) {
  if (*length + 1 >= PATH_CAPACITY) return false;
  to[(*length)++] = c == u'/' ? u'\\' : c;
  to[*length] = 0;
  return true;
}

// The file path of the device path's file-path nodes ("\EFI\BOOT" + "BOOTX64.EFI" and the like).
bool path_of(const EFI_DEVICE_PATH* node, CHAR16* path) {
  size_t length = 0;
  path[0] = 0;
  while (!IsDevicePathEndType(node)) {
    const size_t node_length = DevicePathNodeLength(node);
    if (node_length < 4) return false;
    if (DevicePathType(node) == MEDIA_DEVICE_PATH && DevicePathSubType(node) == MEDIA_FILEPATH_DP) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(node) + FILE_PATH_HEADER;
      const size_t count = (node_length - FILE_PATH_HEADER) / sizeof(CHAR16);
      if (length > 0 && path[length - 1] != u'\\' && count > 0 && bytes[0] != '\\') {
        if (!append(path, &length, u'\\')) return false;
      }
      for (size_t i = 0; i < count; ++i) {
        const auto c = static_cast<CHAR16>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (c == 0) break;
        if (!append(path, &length, c)) return false;
      }
    }
    node = reinterpret_cast<const EFI_DEVICE_PATH*>(reinterpret_cast<const uint8_t*>(node) +
                                                    node_length);
  }
  return length > 0;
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
  EFI_HANDLE device = nullptr;
  bool found = env.boot->LocateDevicePath(&guid, &rest, &device) == EFI_SUCCESS &&
               path_of(rest, where->path);
  if (found) {
    where->root = open_volume(device);
    found = where->root != nullptr;
  }
  env.boot->FreePool(full);
  return found;
}

bool resolve(const char* name, Location* where) {
  CHAR16 wide[PATH_CAPACITY];
  size_t length = 0;
  wide[0] = 0;
  for (const char* p = name; *p != '\0'; ++p) {
    if (!append(wide, &length, static_cast<uint8_t>(*p))) return false;
  }
  if (length == 0) return false;
  if (env.shell != nullptr) return resolve_with_shell(wide, where);
  where->root = open_volume(env.loaded_image->DeviceHandle);
  if (where->root == nullptr) return false;
  size_t path_length = 0;
  where->path[0] = 0;
  if (wide[0] != u'\\') {
    for (const CHAR16* p = program_folder; *p != 0; ++p) {
      if (!append(where->path, &path_length, *p)) return false;
    }
  }
  for (const CHAR16* p = wide; *p != 0; ++p) {
    if (!append(where->path, &path_length, *p)) return false;
  }
  return true;
}

// Opens the named file; nullptr when it cannot.
EFI_FILE_HANDLE open(const char* name, UINT64 mode) {
  Location where;
  if (!resolve(name, &where)) return nullptr;
  EFI_FILE_HANDLE file = nullptr;
  if (where.root->Open(where.root, &file, where.path, mode, 0) != EFI_SUCCESS) file = nullptr;
  where.root->Close(where.root);
  return file;
}

EFI_FILE_INFO* info_of(EFI_FILE_HANDLE file) {
  EFI_GUID guid = EFI_FILE_INFO_ID;
  UINTN size = sizeof info_buffer;
  if (file->GetInfo(file, &guid, &size, info_buffer) != EFI_SUCCESS) return nullptr;
  return reinterpret_cast<EFI_FILE_INFO*>(info_buffer);
}

FileHandle keep(EFI_FILE_HANDLE file, bool written) {
  for (size_t i = 0; i < MAX_FILES; ++i) {
    if (files[i].handle == nullptr) {
      files[i] = OpenFile{file, written};
      return static_cast<FileHandle>(i);
    }
  }
  file->Close(file);
  return FILE_INVALID;
}

EFI_FILE_HANDLE handle_of(FileHandle file) {
  if (file < 0 || static_cast<size_t>(file) >= MAX_FILES) return nullptr;
  return files[file].handle;
}

bool close(FileHandle file) {
  EFI_FILE_HANDLE handle = handle_of(file);
  if (handle == nullptr) return false;
  bool ok = true;
  if (files[file].written) ok = handle->Flush(handle) == EFI_SUCCESS;
  ok = handle->Close(handle) == EFI_SUCCESS && ok;
  files[file] = OpenFile{};
  return ok;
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
  if (env.loaded_image->FilePath != nullptr && path_of(env.loaded_image->FilePath, own_path)) {
    size_t end = 0;
    for (size_t i = 0; own_path[i] != 0; ++i) {
      if (own_path[i] == u'\\') end = i + 1;
    }
    for (size_t i = 0; i < end; ++i)
      program_folder[i] = own_path[i];
    program_folder[end] = 0;
  }
}

void files_finish() {
  FirmwareTurn turn;
  for (size_t i = 0; i < MAX_FILES; ++i)
    close(static_cast<FileHandle>(i));
}

}  // namespace uefi

FileHandle file_open_read(const char* name) {
  using namespace uefi;
  FirmwareTurn turn;
  EFI_FILE_HANDLE file = open(name, EFI_FILE_MODE_READ);
  if (file == nullptr) return FILE_INVALID;
  const EFI_FILE_INFO* info = info_of(file);
  if (info == nullptr || (info->Attribute & EFI_FILE_DIRECTORY) != 0) {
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
  EFI_FILE_HANDLE file = open(name, EFI_FILE_MODE_READ);
  if (file == nullptr) return false;
  const EFI_FILE_INFO* info = info_of(file);
  const bool ok = info != nullptr && info->FileSize <= 0x7FFFFFFF;
  if (ok) *length = static_cast<int32_t>(info->FileSize);
  file->Close(file);
  return ok;
}

FileHandle file_create(const char* name) {
  using namespace uefi;
  FirmwareTurn turn;
  constexpr UINT64 mode = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;
  EFI_FILE_HANDLE file = open(name, mode);
  if (file == nullptr) return FILE_INVALID;
  EFI_FILE_INFO* info = info_of(file);
  if (info == nullptr || (info->Attribute & EFI_FILE_DIRECTORY) != 0) {
    file->Close(file);
    return FILE_INVALID;
  }
  if (info->FileSize != 0) {
    // An existing file is emptied; where the firmware cannot shorten it, it is made anew.
    EFI_GUID guid = EFI_FILE_INFO_ID;
    info->FileSize = 0;
    if (file->SetInfo(file, &guid, info->Size, info) != EFI_SUCCESS) {
      if (file->Delete(file) != EFI_SUCCESS) return FILE_INVALID;
      file = open(name, mode);
      if (file == nullptr) return FILE_INVALID;
    }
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

// FAT cannot rename onto an existing file: `to` is deleted first, then `from` takes its name.
bool file_rename(const char* from, const char* to) {
  using namespace uefi;
  FirmwareTurn turn;
  Location target;
  if (!resolve(to, &target)) return false;
  target.root->Close(target.root);
  EFI_FILE_HANDLE source = open(from, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  if (source == nullptr) return false;
  EFI_FILE_HANDLE old = open(to, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  if (old != nullptr && old->Delete(old) != EFI_SUCCESS) {
    source->Close(source);
    return false;
  }
  EFI_FILE_INFO* info = info_of(source);
  bool ok = info != nullptr;
  if (ok) {
    const size_t length = text16_length(target.path);
    ok = FILE_INFO_HEADER + (length + 1) * sizeof(CHAR16) <= sizeof info_buffer;
    if (ok) {
      for (size_t i = 0; i <= length; ++i)
        info->FileName[i] = target.path[i];
      info->Size = FILE_INFO_HEADER + (length + 1) * sizeof(CHAR16);
      EFI_GUID guid = EFI_FILE_INFO_ID;
      ok = source->SetInfo(source, &guid, info->Size, info) == EFI_SUCCESS;
    }
  }
  return source->Close(source) == EFI_SUCCESS && ok;
}

bool file_remove(const char* name) {
  using namespace uefi;
  FirmwareTurn turn;
  EFI_FILE_HANDLE file = open(name, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  return file != nullptr && file->Delete(file) == EFI_SUCCESS;
}
