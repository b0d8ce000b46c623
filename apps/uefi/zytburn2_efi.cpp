// ZYTBURN2.EFI: the second-EC flash tool as a UEFI application.
#include "platform/uefi/uefi_env.h"
#include "second_ec/zytburn2.h"

// Debian's crt0 calls this with the normal calling convention, after relocating the image.
extern "C" EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
  return uefi::start(image, system, zytburn2_main, "ZYTBURN2");
}
