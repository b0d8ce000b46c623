// The user's terminal: is it one, and one key press read from it without echo.
#pragma once

#include <optional>

namespace ecsim {

bool stdin_is_terminal();
bool stdout_is_terminal();

// Reads one key from the terminal (no Enter needed); nothing at end of input.
std::optional<char> read_terminal_key();

// Puts the terminal back into line mode if a key read was interrupted (async-signal-safe).
void restore_terminal_mode();

}  // namespace ecsim
