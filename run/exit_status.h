// The exit statuses of both programs, so that a script can tell a flash from a refusal.
#pragma once

constexpr int EXIT_DONE = 0;         // flashed and verified, read back and saved, erased; usage
constexpr int EXIT_HELP = 1;         // the option list was shown
constexpr int EXIT_BAD_COMMAND = 2;  // the command line was rejected
constexpr int EXIT_REFUSED = 3;      // refused before flash mode: the EC was not touched
constexpr int EXIT_EC_FAILED = 4;    // the operation on the EC failed or its result was not saved
