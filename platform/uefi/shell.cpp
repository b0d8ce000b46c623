// The command interpreter on UEFI firmware: the UEFI shell, when it started the program.
#include "platform/shell.h"
#include "platform/uefi/uefi_env.h"

int shell_run(const char* command_line) {
  using namespace uefi;
  if (env.shell == nullptr) return -1;
  constexpr size_t CAPACITY = 256;
  CHAR16 wide[CAPACITY];
  size_t length = 0;
  for (; command_line[length] != '\0' && length + 1 < CAPACITY; ++length) {
    wide[length] = static_cast<uint8_t>(command_line[length]);
  }
  wide[length] = 0;
  FirmwareTurn turn;
  EFI_STATUS status = EFI_SUCCESS;
  EFI_HANDLE parent = env.image;
  if (env.shell->Execute(&parent, wide, nullptr, &status) != EFI_SUCCESS) return -1;
  return static_cast<int>(status & 0xFFFF);
}
