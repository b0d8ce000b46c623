// Ending the program.
#pragma once

[[noreturn]] void program_exit(int status);
