// What the UEFI backend's parts share: the firmware's tables, the program's image, and the rule
// by which the program and the firmware take turns at the hardware.
#pragma once

extern "C" {
#include <efi.h>
}

#include <stddef.h>
#include <stdint.h>

namespace uefi {

struct Environment {
  EFI_HANDLE image = nullptr;
  EFI_SYSTEM_TABLE* system = nullptr;
  EFI_BOOT_SERVICES* boot = nullptr;
  EFI_RUNTIME_SERVICES* runtime = nullptr;
  EFI_LOADED_IMAGE* loaded_image = nullptr;
  EFI_SHELL_PROTOCOL* shell = nullptr;  // the UEFI shell, when it started the program
};

// Filled once by start(), before anything else runs.
extern Environment env;

// The program owns the hardware while the task priority level is raised to TPL_NOTIFY: from its
// first port access on, no notification function of the firmware runs (the PS/2 keyboard
// driver's 8042 poll, USB polling, any timer callback), while the console output, the memory
// services and Stall, which are allowed up to TPL_NOTIFY, still work. Firmware services that need
// a lower level (the keyboard, files, the shell) give the hardware back to the firmware for the
// duration of the call with FirmwareTurn.
void claim_hardware();
void release_hardware();  // at the end of the program

class FirmwareTurn {
 public:
  FirmwareTurn();
  ~FirmwareTurn();
  FirmwareTurn(const FirmwareTurn&) = delete;
  FirmwareTurn& operator=(const FirmwareTurn&) = delete;

 private:
  bool reclaim_;
};

// Start-up steps of the parts, in the order start() calls them.
void console_start();
void files_start();
void time_start();
void ports_start();

// End-of-program steps: close what the program left open, free what it left allocated, give the
// interrupt masks back.
void files_finish();
void memory_finish();
void ports_finish();
void console_finish();

// Runs the program with the arguments of its command line (argv[0] is `name` when the command
// line is missing); never returns: the program ends through program_exit.
using ProgramMain = int (*)(int argc, char** argv);
EFI_STATUS start(EFI_HANDLE image, EFI_SYSTEM_TABLE* system, ProgramMain program, const char* name);

}  // namespace uefi
