#include "apps/ecsim/terminal.h"

#include <termios.h>
#include <unistd.h>
#include <csignal>

namespace ecsim {

bool stdin_is_terminal() {
  return ::isatty(STDIN_FILENO) == 1;
}
bool stdout_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

namespace {
// The line mode to go back to; set while a key read has the terminal in single-key mode.
termios saved_mode{};
volatile sig_atomic_t mode_changed = 0;
}  // namespace

void restore_terminal_mode() {
  if (mode_changed != 0) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
}

std::optional<char> read_terminal_key() {
  termios saved{};
  const bool raw = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (raw) {
    saved_mode = saved;
    mode_changed = 1;
    termios single = saved;
    single.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // Ctrl-C still interrupts
    single.c_cc[VMIN] = 1;
    single.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &single);
  }
  char c = 0;
  const ssize_t got = ::read(STDIN_FILENO, &c, 1);
  if (raw) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    mode_changed = 0;
  }
  if (got != 1) return std::nullopt;
  return c;
}

}  // namespace ecsim
