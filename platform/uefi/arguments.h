// The program's arguments from the shell's command line.
#pragma once

namespace uefi {

// The arguments of the loaded image's command line, as a C program gets them: argv[0] is the
// program's file name without folder and ".EFI", or `fallback_name` when there is no command
// line; argv[argc] is nullptr. The text lives until the program ends.
struct Arguments {
  int count;
  char** vector;
};
Arguments parse_arguments(const char* fallback_name);

}  // namespace uefi
