// The command interpreter.
#pragma once

// Runs one command line and waits for it. Returns the command's exit status, or -1 when the
// interpreter could not run it at all.
int shell_run(const char* command_line);
