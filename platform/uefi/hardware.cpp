// The program's claim on the hardware: the task priority level raised while it talks to the
// hardware itself, lowered whenever a firmware service takes a turn (see uefi_env.h).
#include "platform/uefi/uefi_env.h"

namespace uefi {
namespace {

bool hardware_claimed = false;
EFI_TPL tpl_before_claim = TPL_APPLICATION;

}  // namespace

void claim_hardware() {
  if (hardware_claimed) return;
  tpl_before_claim = env.boot->RaiseTPL(TPL_NOTIFY);
  hardware_claimed = true;
}

void release_hardware() {
  if (!hardware_claimed) return;
  hardware_claimed = false;
  env.boot->RestoreTPL(tpl_before_claim);
}

FirmwareTurn::FirmwareTurn() : reclaim_(hardware_claimed) {
  release_hardware();
}

FirmwareTurn::~FirmwareTurn() {
  if (reclaim_) claim_hardware();
}

}  // namespace uefi
