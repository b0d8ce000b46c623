// Program start on UEFI firmware: the firmware's tables, the watchdog, every part's start-up step,
// then the program with the arguments of its command line.
#include "platform/exit.h"
#include "platform/uefi/arguments.h"
#include "platform/uefi/uefi_env.h"

namespace uefi {

Environment env;

EFI_STATUS start(EFI_HANDLE image, EFI_SYSTEM_TABLE* system, ProgramMain program,
                 const char* name) {
  env.image = image;
  env.system = system;
  env.boot = system->BootServices;
  env.runtime = system->RuntimeServices;
  EFI_GUID loaded_image_guid = LOADED_IMAGE_PROTOCOL;
  void* interface = nullptr;
  if (env.boot->HandleProtocol(image, &loaded_image_guid, &interface) != EFI_SUCCESS) {
    return EFI_LOAD_ERROR;
  }
  env.loaded_image = static_cast<EFI_LOADED_IMAGE*>(interface);
  // The firmware would reset the machine after five minutes, in the middle of a flash.
  env.boot->SetWatchdogTimer(0, 0, 0, nullptr);

  time_start();
  ports_start();
  console_start();
  files_start();

  const Arguments arguments = parse_arguments(name);
  program_exit(program(arguments.count, arguments.vector));
}

}  // namespace uefi
