// An in-memory volume behind the firmware's file protocol, for the UEFI backend's file services
// on the host. It behaves as FAT does where the backend depends on it: names are found whatever
// their letter case, a rename onto a name in use is refused, a deleted file is gone for good.
// Faults can be set by name. Misuse by the backend (a closed handle used, a bad open mode) fails
// the running test.
#pragma once

extern "C" {
#include <efi.h>
}

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace fake {

struct Entry {
  std::u16string path;  // "\ZYT\ECRom.bin", in the letter case it was made with
  bool folder = false;
  bool read_only = false;
  bool deleted = false;
  std::string data;
  std::optional<uint64_t> size;  // reported instead of the data's size
};

class Volume {
 public:
  Volume();
  ~Volume();
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* protocol() { return &protocol_; }

  // Paths are ASCII, from the root: "\ZYT\ECRom.bin". The folder a name is in must exist.
  Entry& add_folder(const std::string& path);
  Entry& add_file(const std::string& path, const std::string& data);
  Entry* find(const std::string& path);
  // Every name but the root's with its data ("<folder>" for a folder), to compare before/after.
  std::map<std::string, std::string> listing() const;
  // Firmware file handles open on this volume, roots included.
  int open_handles() const;

  // Faults: the firmware's answer to opening a name (in `mode` only, or in any mode when 0);
  // reading a name's information; renaming; deleting.
  void fail_open(const std::string& path, EFI_STATUS status, UINT64 mode = 0);
  void fail_info(const std::string& path);
  bool rename_fails = false;
  bool delete_fails = false;

  // The file protocol's work, reached through the handles.
  EFI_STATUS open(const std::u16string& path, UINT64 mode, UINT64 attributes,
                  EFI_FILE_PROTOCOL** handle);
  EFI_STATUS open_root(EFI_FILE_PROTOCOL** handle);
  bool info_fails(const Entry& entry) const;
  bool has_children(const Entry& entry) const;
  void remove(Entry& entry);
  EFI_STATUS rename(Entry& entry, const std::u16string& path);

 private:
  std::shared_ptr<Entry> make(const std::u16string& path, bool folder);

  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL protocol_{};
  std::map<std::u16string, std::shared_ptr<Entry>> entries_;  // by upper-case path
  struct OpenFault {
    EFI_STATUS status;
    UINT64 mode;
  };
  std::map<std::u16string, OpenFault> open_faults_;
  std::set<std::u16string> info_faults_;
};

std::u16string wide(const std::string& text);
std::string narrow(const std::u16string& text);

}  // namespace fake
