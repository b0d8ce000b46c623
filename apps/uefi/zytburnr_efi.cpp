// ZYTBURNR.EFI: the main EC flash tool as a UEFI application.
#include "main_ec/zytburnr.h"
#include "platform/uefi/uefi_env.h"

// Debian's crt0 calls this with the normal calling convention, after relocating the image.
extern "C" EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
  return uefi::start(image, system, zytburnr_main, "ZYTBURNR");
}
