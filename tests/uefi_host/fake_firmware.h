// The firmware around the UEFI backend's file services on the host: two volumes, FS0 (the program
// in \ZYT, loaded from there) and FS1; the boot services the backend calls; and, when asked for,
// the shell, which maps "FSn:" names and has FS0:\ZYT as its current directory. It installs itself
// in uefi::env and starts the backend's file services as the program's start does.
#pragma once

#include <cstdint>
#include <ostream>
#include <set>
#include <vector>

#include "fake_volume.h"

namespace fake {

enum class Shell : uint8_t { Absent, Present };

inline void PrintTo(Shell shell, std::ostream* out) {
  *out << (shell == Shell::Present ? "with the shell" : "without the shell");
}

class Firmware {
 public:
  explicit Firmware(Shell shell);
  ~Firmware();
  Firmware(const Firmware&) = delete;
  Firmware& operator=(const Firmware&) = delete;

  Volume& fs0() { return volumes_[0]; }
  Volume& fs1() { return volumes_[1]; }

  // For the end of a test: firmware file handles still open, pool memory not given back, and
  // firmware calls made while the program held the hardware (outside a FirmwareTurn).
  int open_handles() const;
  size_t pool_in_use() const { return pool_.size(); }
  int calls_in_program_turn() const { return calls_in_program_turn_; }

  // The boot services' and the shell's work.
  EFI_STATUS handle_protocol(EFI_HANDLE device, EFI_GUID* guid, void** interface);
  EFI_STATUS locate_device_path(EFI_GUID* guid, EFI_DEVICE_PATH** path, EFI_HANDLE* device);
  EFI_STATUS locate_protocol(EFI_GUID* guid, void** interface);
  void free_pool(void* buffer);
  EFI_DEVICE_PATH* device_path_from_file_path(const CHAR16* path);
  void note_call();

 private:
  EFI_HANDLE device_of(size_t volume) { return &volumes_[volume]; }

  Volume volumes_[2];
  bool with_shell_;
  EFI_BOOT_SERVICES boot_{};
  EFI_SHELL_PROTOCOL shell_{};
  EFI_LOADED_IMAGE loaded_image_{};
  std::vector<uint8_t> image_path_;
  std::set<void*> pool_;
  int calls_in_program_turn_ = 0;
};

// Called by every firmware service that must not run while the program holds the hardware.
void note_firmware_call();

}  // namespace fake
