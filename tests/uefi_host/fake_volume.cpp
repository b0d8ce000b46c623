// The in-memory volume and its file protocol.
#include "fake_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fake_firmware.h"

namespace fake {
namespace {

// The fixed part of EFI_FILE_INFO ends here; the name follows it.
constexpr size_t INFO_NAME_OFFSET = offsetof(EFI_FILE_INFO, FileName);

// An open file handle. The protocol's address is its key in handles(). The shared Entry outlives a
// removal, so the handle then sees it as deleted.
struct Handle {
  EFI_FILE_PROTOCOL protocol{};
  Volume* volume = nullptr;
  std::shared_ptr<Entry> entry;
  bool writable = false;
  uint64_t position = 0;
};

// One map of all open handles across volumes, owning each Handle. The unique_ptr keeps the
// protocol's address stable while the map changes.
std::map<const EFI_FILE_PROTOCOL*, std::unique_ptr<Handle>>& handles() {
  static std::map<const EFI_FILE_PROTOCOL*, std::unique_ptr<Handle>> all;
  return all;
}

std::map<const EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*, Volume*>& volumes() {
  static std::map<const EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*, Volume*> all;
  return all;
}

// Paths are compared case-insensitively for ASCII only: \zyt\rom.bin and \ZYT\ROM.BIN share one
// key.
std::u16string key_of(const std::u16string& path) {
  std::u16string key = path;
  for (char16_t& c : key) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return key;
}

// \ZYT\ROM.BIN gives \ZYT, and both \ZYT and the root give \.
std::u16string parent_of(const std::u16string& path) {
  const size_t last = path.rfind(u'\\');
  return last == 0 ? u"\\" : path.substr(0, last);
}

// \ZYT\ROM.BIN gives ROM.BIN; the root has no leaf.
std::u16string leaf_of(const std::u16string& path) {
  return path == u"\\" ? u"" : path.substr(path.rfind(u'\\') + 1);
}

// `name` from the folder `base` (or from the root when it starts with a backslash).
std::u16string absolute(const std::u16string& base, const std::u16string& name) {
  if (!name.empty() && name[0] == u'\\') return name;
  return base == u"\\" ? u"\\" + name : base + u"\\" + name;
}

std::u16string text_of(const CHAR16* text) {
  std::u16string out;
  for (; *text != 0; ++text)
    out.push_back(static_cast<char16_t>(*text));
  return out;
}

bool is_file_info(const EFI_GUID* guid) {
  EFI_GUID file_info = EFI_FILE_INFO_ID;
  return std::memcmp(guid, &file_info, sizeof file_info) == 0;
}

EFI_FILE_PROTOCOL* new_handle(Volume* volume, std::shared_ptr<Entry> entry, bool writable);

// Counts the call first, so every file call is checked against the program's turn, even on a bad
// handle.
Handle* handle_of(EFI_FILE_PROTOCOL* self) {
  note_firmware_call();
  const auto found = handles().find(self);
  if (found != handles().end()) return found->second.get();
  ADD_FAILURE() << "a file handle used that is not open";
  return nullptr;
}

EFI_STATUS EFIAPI file_open(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** out, CHAR16* name,
                            UINT64 mode, UINT64 attributes) {
  Handle* handle = handle_of(self);
  if (handle == nullptr) return EFI_INVALID_PARAMETER;
  // Only read, read-write and read-write-create are accepted; any other mode fails the test.
  constexpr UINT64 read_write = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
  if (mode != EFI_FILE_MODE_READ && mode != read_write &&
      mode != (read_write | EFI_FILE_MODE_CREATE)) {
    ADD_FAILURE() << "open mode " << mode;
    return EFI_INVALID_PARAMETER;
  }
  const Entry& at = *handle->entry;
  // A name opened from a file handle is resolved from that file's folder.
  const std::u16string base = at.folder ? at.path : parent_of(at.path);
  return handle->volume->open(absolute(base, text_of(name)), mode, attributes, out);
}

EFI_STATUS EFIAPI file_close(EFI_FILE_PROTOCOL* self) {
  if (handle_of(self) == nullptr) return EFI_INVALID_PARAMETER;
  // Destroys the Handle, so its protocol pointer must not be used again.
  handles().erase(self);
  return EFI_SUCCESS;
}

// Like FAT: the handle is closed whether or not the file could be deleted.
EFI_STATUS EFIAPI file_delete(EFI_FILE_PROTOCOL* self) {
  Handle* handle = handle_of(self);
  if (handle == nullptr) return EFI_INVALID_PARAMETER;
  Entry& entry = *handle->entry;
  Volume& volume = *handle->volume;
  // Deletion needs a writable handle and must not hit the volume's delete fault, an
  // already-deleted entry, the root or a folder with children.
  const bool deletable = handle->writable && !volume.delete_fails && !entry.deleted &&
                         entry.path != u"\\" && !volume.has_children(entry);
  // When deletable, entries_ still owns the entry here, so `entry` stays valid after the handle
  // goes. Otherwise the entry is not touched after this.
  handles().erase(self);
  if (!deletable) return EFI_WARN_DELETE_FAILURE;
  volume.remove(entry);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI file_read(EFI_FILE_PROTOCOL* self, UINTN* size, void* buffer) {
  Handle* handle = handle_of(self);
  if (handle == nullptr) return EFI_INVALID_PARAMETER;
  const Entry& entry = *handle->entry;
  if (entry.deleted) return EFI_DEVICE_ERROR;
  if (entry.folder) return EFI_UNSUPPORTED;
  // A position at or past the end leaves 0 to read, which reports end of file. On a 10-byte file
  // at position 8, a read of 5 gives 2 and moves to 10.
  const uint64_t left =
      handle->position < entry.data.size() ? entry.data.size() - handle->position : 0;
  const size_t count = static_cast<size_t>(std::min<uint64_t>(*size, left));
  std::memcpy(buffer, entry.data.data() + handle->position, count);
  handle->position += count;
  *size = count;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI file_write(EFI_FILE_PROTOCOL* self, UINTN* size, void* buffer) {
  Handle* handle = handle_of(self);
  if (handle == nullptr) return EFI_INVALID_PARAMETER;
  Entry& entry = *handle->entry;
  if (!handle->writable) return EFI_ACCESS_DENIED;
  if (entry.deleted) return EFI_DEVICE_ERROR;
  if (entry.folder) return EFI_UNSUPPORTED;
  const auto at = static_cast<size_t>(handle->position);
  // Writing past the end fills the gap with zeros: 3 bytes at position 12 of a 10-byte file give
  // 15 bytes, with 10 and 11 zero.
  if (entry.data.size() < at + *size) entry.data.resize(at + *size);
  std::memcpy(entry.data.data() + at, buffer, *size);
  handle->position += *size;
  // Drops any size override, so the reported size follows the data again.
  entry.size.reset();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI file_get_position(EFI_FILE_PROTOCOL* self, UINT64* position) {
  Handle* handle = handle_of(self);
  if (handle == nullptr) return EFI_INVALID_PARAMETER;
  *position = handle->position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI file_set_position(EFI_FILE_PROTOCOL* self, UINT64 position) {
  Handle* handle = handle_of(self);
  if (handle == nullptr) return EFI_INVALID_PARAMETER;
  if (handle->entry->folder && position != 0) return EFI_UNSUPPORTED;
  // UINT64_MAX moves to the end; any other position is taken as is, even past the end.
  handle->position = position == UINT64_MAX ? handle->entry->data.size() : position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI file_get_info(EFI_FILE_PROTOCOL* self, EFI_GUID* type, UINTN* size,
                                void* buffer) {
  Handle* handle = handle_of(self);
  if (handle == nullptr) return EFI_INVALID_PARAMETER;
  if (!is_file_info(type)) return EFI_UNSUPPORTED;
  const Entry& entry = *handle->entry;
  if (entry.deleted || handle->volume->info_fails(entry)) return EFI_DEVICE_ERROR;
  const std::u16string name = leaf_of(entry.path);
  // The size needed for the fixed part plus the name with its zero: ROM.BIN needs 16 bytes after
  // it. A smaller buffer gets this size back with EFI_BUFFER_TOO_SMALL, for a second call.
  const size_t needed = INFO_NAME_OFFSET + (name.size() + 1) * sizeof(CHAR16);
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  EFI_FILE_INFO info{};
  info.Size = needed;
  // A size override set on the entry is reported in place of the data's length.
  info.FileSize = entry.size.value_or(entry.data.size());
  // Rounded up to whole 512-byte sectors: 1000 gives 1024, and 0 stays 0.
  info.PhysicalSize = (info.FileSize + 511) / 512 * 512;
  info.Attribute = (entry.folder ? EFI_FILE_DIRECTORY : EFI_FILE_ARCHIVE) |
                   (entry.read_only ? EFI_FILE_READ_ONLY : 0);
  auto* bytes = static_cast<uint8_t*>(buffer);
  std::memcpy(bytes, &info, INFO_NAME_OFFSET);
  std::memcpy(bytes + INFO_NAME_OFFSET, name.c_str(), (name.size() + 1) * sizeof(CHAR16));
  *size = needed;
  return EFI_SUCCESS;
}

// A new name renames (within the volume, as FAT does: not onto a name in use); a new size
// shortens or lengthens the file.
EFI_STATUS EFIAPI file_set_info(EFI_FILE_PROTOCOL* self, EFI_GUID* type, UINTN size, void* buffer) {
  Handle* handle = handle_of(self);
  if (handle == nullptr) return EFI_INVALID_PARAMETER;
  if (!is_file_info(type)) return EFI_UNSUPPORTED;
  if (!handle->writable) return EFI_ACCESS_DENIED;
  Entry& entry = *handle->entry;
  if (entry.deleted) return EFI_DEVICE_ERROR;
  EFI_FILE_INFO info{};
  // The buffer and the info's own Size must each hold at least the fixed part and one character.
  if (size < INFO_NAME_OFFSET + sizeof(CHAR16)) return EFI_BAD_BUFFER_SIZE;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  std::memcpy(&info, bytes, INFO_NAME_OFFSET);
  if (info.Size > size || info.Size < INFO_NAME_OFFSET + sizeof(CHAR16)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  std::u16string name;
  for (size_t at = INFO_NAME_OFFSET;; at += sizeof(CHAR16)) {
    // The name must end with a zero within info.Size; otherwise the buffer is rejected.
    if (at + sizeof(CHAR16) > info.Size) return EFI_BAD_BUFFER_SIZE;
    const auto c = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
    if (c == 0) break;
    name.push_back(c);
  }
  // Names are resolved from the entry's folder, unless they start with a backslash.
  if (name.empty()) return EFI_ACCESS_DENIED;
  const std::u16string path = absolute(parent_of(entry.path), name);
  // A change of case only keeps the key, so no rename happens and the stored path keeps its old
  // case.
  if (key_of(path) != key_of(entry.path)) {
    const EFI_STATUS renamed = handle->volume->rename(entry, path);
    if (renamed != EFI_SUCCESS) return renamed;
  }
  // The size is compared with the reported size. A folder refuses a change, and a file is cut or
  // extended with zeros.
  if (info.FileSize != entry.size.value_or(entry.data.size())) {
    if (entry.folder) return EFI_ACCESS_DENIED;
    entry.data.resize(static_cast<size_t>(info.FileSize));
    entry.size.reset();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI file_flush(EFI_FILE_PROTOCOL* self) {
  return handle_of(self) == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

// Fills the function table; the map then owns the handle, keyed by the table's address.
EFI_FILE_PROTOCOL* new_handle(Volume* volume, std::shared_ptr<Entry> entry, bool writable) {
  auto handle = std::make_unique<Handle>();
  handle->protocol.Revision = EFI_FILE_PROTOCOL_REVISION;
  handle->protocol.Open = file_open;
  handle->protocol.Close = file_close;
  handle->protocol.Delete = file_delete;
  handle->protocol.Read = file_read;
  handle->protocol.Write = file_write;
  handle->protocol.GetPosition = file_get_position;
  handle->protocol.SetPosition = file_set_position;
  handle->protocol.GetInfo = file_get_info;
  handle->protocol.SetInfo = file_set_info;
  handle->protocol.Flush = file_flush;
  handle->volume = volume;
  handle->entry = std::move(entry);
  handle->writable = writable;
  EFI_FILE_PROTOCOL* protocol = &handle->protocol;
  handles()[protocol] = std::move(handle);
  return protocol;
}

// Finds the Volume through the registry, since the protocol is a member of the Volume.
EFI_STATUS EFIAPI open_volume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self, EFI_FILE_PROTOCOL** root) {
  note_firmware_call();
  const auto found = volumes().find(self);
  if (found == volumes().end()) {
    ADD_FAILURE() << "no such volume";
    return EFI_INVALID_PARAMETER;
  }
  return found->second->open_root(root);
}

}  // namespace

// Each char becomes one UCS-2 unit, which suits the ASCII paths tests pass.
std::u16string wide(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

// Characters outside ASCII become '?'.
std::string narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text)
    out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Registers the protocol so open_volume finds this Volume, and makes the root folder.
Volume::Volume() {
  protocol_.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
  protocol_.OpenVolume = open_volume;
  volumes()[&protocol_] = this;
  make(u"\\", true);
}

Volume::~Volume() {
  volumes().erase(&protocol_);
  // Handles still open on this volume are dropped with it.
  std::erase_if(handles(), [this](const auto& item) { return item.second->volume == this; });
}

// An entry already at the same key, in any case, is replaced.
std::shared_ptr<Entry> Volume::make(const std::u16string& path, bool folder) {
  auto entry = std::make_shared<Entry>();
  entry->path = path;
  entry->folder = folder;
  entries_[key_of(path)] = entry;
  return entry;
}

Entry& Volume::add_folder(const std::string& path) {
  return *make(wide(path), true);
}

Entry& Volume::add_file(const std::string& path, const std::string& data) {
  Entry& entry = *make(wide(path), false);
  entry.data = data;
  return entry;
}

Entry* Volume::find(const std::string& path) {
  const auto found = entries_.find(key_of(wide(path)));
  return found == entries_.end() ? nullptr : found->second.get();
}

// Lists every entry but the root, by stored path, with folders as <folder> and files as their
// data.
std::map<std::string, std::string> Volume::listing() const {
  std::map<std::string, std::string> out;
  for (const auto& [key, entry] : entries_) {
    if (entry->path != u"\\") out[narrow(entry->path)] = entry->folder ? "<folder>" : entry->data;
  }
  return out;
}

int Volume::open_handles() const {
  return static_cast<int>(
      std::count_if(handles().begin(), handles().end(),
                    [this](const auto& item) { return item.second->volume == this; }));
}

// A mode of 0 fails every open of the path; any other mode fails only opens with exactly that
// mode.
void Volume::fail_open(const std::string& path, EFI_STATUS status, UINT64 mode) {
  open_faults_[key_of(wide(path))] = OpenFault{status, mode};
}

void Volume::fail_info(const std::string& path) {
  info_faults_.insert(key_of(wide(path)));
}

EFI_STATUS Volume::open(const std::u16string& path, UINT64 mode, UINT64 attributes,
                        EFI_FILE_PROTOCOL** handle) {
  const std::u16string key = key_of(path);
  const auto fault = open_faults_.find(key);
  // Faults are checked first, so they apply whether or not the path exists.
  if (fault != open_faults_.end() && (fault->second.mode == 0 || fault->second.mode == mode)) {
    return fault->second.status;
  }
  const bool writable = (mode & EFI_FILE_MODE_WRITE) != 0;
  auto found = entries_.find(key);
  if (found != entries_.end()) {
    // An existing entry is opened as it is, even with the create mode, and read-only entries
    // refuse writing.
    if (writable && found->second->read_only) return EFI_ACCESS_DENIED;
    *handle = new_handle(this, found->second, writable);
    return EFI_SUCCESS;
  }
  if ((mode & EFI_FILE_MODE_CREATE) == 0) return EFI_NOT_FOUND;
  const auto parent = entries_.find(key_of(parent_of(path)));
  // Create makes an entry only inside an existing folder, and makes a folder when the directory
  // attribute is set.
  if (parent == entries_.end() || !parent->second->folder) return EFI_NOT_FOUND;
  *handle = new_handle(this, make(path, (attributes & EFI_FILE_DIRECTORY) != 0), writable);
  return EFI_SUCCESS;
}

EFI_STATUS Volume::open_root(EFI_FILE_PROTOCOL** handle) {
  *handle = new_handle(this, entries_.at(u"\\"), true);
  return EFI_SUCCESS;
}

bool Volume::info_fails(const Entry& entry) const {
  return info_faults_.count(key_of(entry.path)) != 0;
}

bool Volume::has_children(const Entry& entry) const {
  if (!entry.folder) return false;
  const std::u16string key = key_of(entry.path);
  return std::any_of(entries_.begin(), entries_.end(), [&key](const auto& item) {
    // The root is its own parent, so it is skipped by key, or it would always count as having
    // children.
    return item.first != key && key_of(parent_of(item.second->path)) == key;
  });
}

void Volume::remove(Entry& entry) {
  // Set before the erase so handles still holding the entry see it as deleted.
  entry.deleted = true;
  entries_.erase(key_of(entry.path));  // which may be the last owner of `entry`
}

EFI_STATUS Volume::rename(Entry& entry, const std::u16string& path) {
  if (rename_fails) return EFI_DEVICE_ERROR;
  // A name in use blocks the move, as does a missing parent folder.
  if (entries_.count(key_of(path)) != 0) return EFI_ACCESS_DENIED;
  const auto parent = entries_.find(key_of(parent_of(path)));
  if (parent == entries_.end() || !parent->second->folder) return EFI_NOT_FOUND;
  // The same Entry moves to the new key, so open handles see the new path.
  auto moved = entries_.at(key_of(entry.path));
  entries_.erase(key_of(entry.path));
  moved->path = path;
  entries_[key_of(path)] = moved;
  return EFI_SUCCESS;
}

}  // namespace fake
