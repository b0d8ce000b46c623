// The program's end on UEFI firmware: every part's end-of-program step, then the exit status to
// the shell.
#include "platform/exit.h"

#include "platform/uefi/uefi_env.h"

// The exit status reaches the shell as the image's EFI status: 0 as EFI_SUCCESS, any other
// status n as the error status with code n, which the UEFI shell shows in %lasterror% as 0xn
// (it clears the error bit).
[[noreturn]] void program_exit(int status) {
  using namespace uefi;
  ports_finish();
  release_hardware();
  files_finish();
  memory_finish();
  console_finish();
  EFI_STATUS code = EFI_SUCCESS;
  if (status != 0) code = EFIERR(static_cast<EFI_STATUS>(static_cast<unsigned>(status) & 0xFFFF));
  env.boot->Exit(env.image, code, 0, nullptr);
  // Exit does not come back. Should a firmware return all the same, the processor sleeps here
  // between interrupts. An endless loop without side effects is undefined behaviour, which the
  // compiler may remove: the volatile halt, with its memory clobber, keeps the loop.
  for (;;) {
    __asm__ volatile("hlt" ::: "memory");
  }
}
