// The firmware around the UEFI backend's file services on the host, and what the backend takes
// from the program's start: the environment and the rule of turns.
#include "fake_firmware.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/uefi/uefi_env.h"

namespace fake {
namespace {
// Whether the program holds the hardware, as start.cpp keeps it: from the first port access on,
// but for the firmware's turns.
bool hardware_claimed = false;
}  // namespace
}  // namespace fake

namespace uefi {

// Firmware fills this environment in for a test and resets it at the end.
Environment env;

// The firmware's turn drops the program's claim on the hardware, so note_call does not count calls
// made during the turn.
FirmwareTurn::FirmwareTurn() : reclaim_(fake::hardware_claimed) {
  fake::hardware_claimed = false;
}

// Restores the claim only if it was held when the turn began. An inner turn nested in another
// therefore leaves the claim dropped until the outer one ends.
FirmwareTurn::~FirmwareTurn() {
  if (reclaim_) fake::hardware_claimed = true;
}

}  // namespace uefi

namespace fake {
namespace {

// The EFIAPI entry points below forward to this Firmware, so a second one would take over all
// their calls.
Firmware* current = nullptr;

constexpr uint8_t NODE_HARDWARE = 0x01;
constexpr uint8_t NODE_VENDOR = 0x04;

bool same_guid(const EFI_GUID* a, EFI_GUID b) {
  return std::memcmp(a, &b, sizeof b) == 0;
}

// The header is type, sub-type and a two-byte little-endian length that counts its own 4 bytes, so
// the vendor node with 4 data bytes is 8 long.
void append_node(std::vector<uint8_t>* bytes, uint8_t type, uint8_t sub_type,
                 const std::vector<uint8_t>& data) {
  const size_t length = 4 + data.size();
  bytes->insert(bytes->end(), {type, sub_type, static_cast<uint8_t>(length & 0xFF),
                               static_cast<uint8_t>(length >> 8)});
  bytes->insert(bytes->end(), data.begin(), data.end());
}

void append_file_node(std::vector<uint8_t>* bytes, const std::u16string& path) {
  std::vector<uint8_t> data;
  for (char16_t c : path + u'\0') {
    data.push_back(static_cast<uint8_t>(c & 0xFF));
    data.push_back(static_cast<uint8_t>(c >> 8));
  }
  append_node(bytes, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, data);
}

void append_end_node(std::vector<uint8_t>* bytes) {
  append_node(bytes, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {});
}

EFI_STATUS EFIAPI handle_protocol(EFI_HANDLE device, EFI_GUID* guid, void** interface) {
  return current->handle_protocol(device, guid, interface);
}

EFI_STATUS EFIAPI locate_device_path(EFI_GUID* guid, EFI_DEVICE_PATH** path, EFI_HANDLE* device) {
  return current->locate_device_path(guid, path, device);
}

EFI_STATUS EFIAPI locate_protocol(EFI_GUID* guid, void* /*registration*/, void** interface) {
  return current->locate_protocol(guid, interface);
}

EFI_STATUS EFIAPI free_pool(void* buffer) {
  current->free_pool(buffer);
  return EFI_SUCCESS;
}

EFI_DEVICE_PATH* EFIAPI device_path_from_file_path(const CHAR16* path) {
  return current->device_path_from_file_path(path);
}

}  // namespace

// Does nothing when no Firmware exists.
void note_firmware_call() {
  if (current != nullptr) current->note_call();
}

// The program image sits at \ZYT\ZYTBURNR.EFI on FS0, which is why FS0 starts with that folder.
Firmware::Firmware(Shell shell) : with_shell_(shell == Shell::Present) {
  current = this;
  fs0().add_folder("\\ZYT");
  boot_.HandleProtocol = fake::handle_protocol;
  boot_.LocateDevicePath = fake::locate_device_path;
  boot_.LocateProtocol = fake::locate_protocol;
  boot_.FreePool = fake::free_pool;
  shell_.GetDevicePathFromFilePath = fake::device_path_from_file_path;
  append_file_node(&image_path_, u"\\ZYT\\ZYTBURNR.EFI");
  append_end_node(&image_path_);
  loaded_image_.DeviceHandle = device_of(0);
  loaded_image_.FilePath = reinterpret_cast<EFI_DEVICE_PATH*>(image_path_.data());
  // The environment is cleared, then filled before files_start runs, as at the program's start.
  uefi::env = uefi::Environment{};
  uefi::env.boot = &boot_;
  uefi::env.loaded_image = &loaded_image_;
  uefi::files_start();
  // Set only after files_start, so the firmware calls it makes are not counted against the
  // program's turn.
  hardware_claimed = true;  // as after the program's first port access
}

Firmware::~Firmware() {
  for (void* buffer : pool_)
    delete[] static_cast<uint8_t*>(buffer);
  uefi::env = uefi::Environment{};
  hardware_claimed = false;
  current = nullptr;
}

int Firmware::open_handles() const {
  return volumes_[0].open_handles() + volumes_[1].open_handles();
}

// Counts only calls made while the program holds the hardware, outside any FirmwareTurn.
void Firmware::note_call() {
  if (hardware_claimed) ++calls_in_program_turn_;
}

// A device handle is its Volume's address, and the simple file system is the only protocol served.
EFI_STATUS Firmware::handle_protocol(EFI_HANDLE device, EFI_GUID* guid, void** interface) {
  note_call();
  for (size_t i = 0; i < 2; ++i) {
    if (device == device_of(i) && same_guid(guid, SIMPLE_FILE_SYSTEM_PROTOCOL)) {
      *interface = volumes_[i].protocol();
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

// The shell's device paths start with a vendor node naming the volume.
EFI_STATUS Firmware::locate_device_path(EFI_GUID* guid, EFI_DEVICE_PATH** path,
                                        EFI_HANDLE* device) {
  note_call();
  // The path must start with the vendor node built by device_path_from_file_path, whose first data
  // byte is the volume, 0 or 1. On success, the path moves past that node by its low length byte
  // (8) to the file-path node.
  const auto* bytes = reinterpret_cast<const uint8_t*>(*path);
  if (!same_guid(guid, SIMPLE_FILE_SYSTEM_PROTOCOL) || bytes[0] != NODE_HARDWARE ||
      bytes[1] != NODE_VENDOR || bytes[4] > 1) {
    return EFI_NOT_FOUND;
  }
  *device = device_of(bytes[4]);
  *path = reinterpret_cast<EFI_DEVICE_PATH*>(reinterpret_cast<uintptr_t>(*path) + bytes[2]);
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::locate_protocol(EFI_GUID* guid, void** interface) {
  if (!with_shell_ || !same_guid(guid, EFI_SHELL_PROTOCOL_GUID)) return EFI_NOT_FOUND;
  *interface = &shell_;
  return EFI_SUCCESS;
}

void Firmware::free_pool(void* buffer) {
  note_call();
  // A buffer must have come from device_path_from_file_path and can be freed only once.
  if (pool_.erase(buffer) == 0) {
    ADD_FAILURE() << "pool memory freed that was never handed out";
    return;
  }
  delete[] static_cast<uint8_t*>(buffer);
}

// "FS1:\DATA\x.bin", "\ZYT\x.bin" (on FS0), or "x.bin" (in FS0:\ZYT); nullptr for a map the
// shell does not know.
EFI_DEVICE_PATH* Firmware::device_path_from_file_path(const CHAR16* path) {
  note_call();
  std::u16string text;
  for (; *path != 0; ++path)
    text.push_back(static_cast<char16_t>(*path));
  // "FS1:\DATA\x.bin" becomes \DATA\x.bin on volume 1, and "FS1:x.bin" becomes \ZYT\x.bin on
  // volume 1. Only all-upper and all-lower map names are known, so "Fs0:" gives nullptr.
  size_t volume = 0;
  const size_t colon = text.find(u':');
  if (colon != std::u16string::npos) {
    const std::string map = narrow(text.substr(0, colon));
    if (map == "FS0" || map == "fs0") {
      volume = 0;
    } else if (map == "FS1" || map == "fs1") {
      volume = 1;
    } else {
      return nullptr;
    }
    text = text.substr(colon + 1);
  }
  if (text.empty() || text[0] != u'\\') text = u"\\ZYT\\" + text;
  std::vector<uint8_t> bytes;
  append_node(&bytes, NODE_HARDWARE, NODE_VENDOR, {static_cast<uint8_t>(volume), 0, 0, 0});
  append_file_node(&bytes, text);
  append_end_node(&bytes);
  // pool_ records the buffer so free_pool can check it, pool_in_use can count it and the
  // destructor can release it.
  auto* buffer = new uint8_t[bytes.size()];
  std::memcpy(buffer, bytes.data(), bytes.size());
  pool_.insert(buffer);
  return reinterpret_cast<EFI_DEVICE_PATH*>(buffer);
}

}  // namespace fake
