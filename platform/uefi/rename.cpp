// Renaming and removing files on the firmware's volumes.
#include "platform/files.h"
#include "platform/uefi/file_rules.h"
#include "platform/uefi/volumes.h"

namespace uefi {
namespace {

// The file under the new name, open for deleting: none (nullptr, true), or a file (not a folder)
// that opens for writing. False for anything else, with nothing left open.
bool open_old(Location* target, EFI_FILE_HANDLE* old) {
  const EFI_STATUS status = open_at(target, MODE_WRITE, old);
  if (status == EFI_NOT_FOUND) return true;
  if (status != EFI_SUCCESS) return false;
  if (is_plain_file(*old)) return true;
  (*old)->Close(*old);
  *old = nullptr;
  return false;
}

// The source's information with the new name in it, ready for SetInfo, in `out`; false when the
// source is no plain file, its information cannot be read, or the name does not fit.
bool renamed_info(EFI_FILE_HANDLE source, const CHAR16* path, FileInfoBuffer* out) {
  if (!info_of(source, out)) return false;
  EFI_FILE_INFO* info = out->info();
  if (is_folder(info)) return false;
  const size_t length = path_length(path);
  const size_t size = file_info_size(length, sizeof out->bytes);
  if (size == 0) return false;
  for (size_t i = 0; i <= length; ++i)
    info->FileName[i] = path[i];
  info->Size = size;
  return true;
}

// Replaces the file at `target` with the open source once nothing but the firmware's own work
// can stand in the way. The delete cannot be undone on FAT: when the rename then fails, the
// source holds the only copy and is left as it is.
bool replace(EFI_FILE_HANDLE source, Location* target) {
  EFI_FILE_HANDLE old = nullptr;
  if (!open_old(target, &old)) return false;
  FileInfoBuffer renamed;
  if (!renamed_info(source, target->path, &renamed)) {
    if (old != nullptr) old->Close(old);
    return false;
  }
  if (old != nullptr && old->Delete(old) != EFI_SUCCESS) return false;
  EFI_GUID guid = EFI_FILE_INFO_ID;
  return source->SetInfo(source, &guid, renamed.info()->Size, renamed.info()) == EFI_SUCCESS;
}

}  // namespace
}  // namespace uefi

// FAT cannot rename onto an existing file: `to` is deleted, then `from` takes its name. All that
// can be checked is checked before the delete: both names, one volume and folder, the new name's
// length, the source a file that opens and whose information reads, the old one a file that
// opens for writing.
bool file_rename(const char* from, const char* to) {
  using namespace uefi;
  FirmwareTurn turn;
  Location source_at;
  Location target_at;
  if (!resolve(from, &source_at) || !resolve(to, &target_at)) return false;
  const RenameCheck check = check_rename(source_at.path, target_at.path,
                                         source_at.device == target_at.device, FILE_INFO_CAPACITY);
  if (check != RenameCheck::Ready && check != RenameCheck::SameFile) return false;
  EFI_FILE_HANDLE source = nullptr;
  if (open_at(&source_at, MODE_WRITE, &source) != EFI_SUCCESS) return false;
  // The same file is already where it is to be.
  const bool ok =
      check == RenameCheck::SameFile ? is_plain_file(source) : replace(source, &target_at);
  return source->Close(source) == EFI_SUCCESS && ok;
}

bool file_remove(const char* name) {
  using namespace uefi;
  FirmwareTurn turn;
  EFI_FILE_HANDLE file = open_named(name, MODE_WRITE);
  return file != nullptr && file->Delete(file) == EFI_SUCCESS;
}
