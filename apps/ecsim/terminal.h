// The user's terminal: is it one, one key press read from it without echo, and its settings
// given back however ecsim ends.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

namespace ecsim {

bool stdin_is_terminal();
bool stdout_is_terminal();
bool stderr_is_terminal();
// Whether the environment asks for no colour: NO_COLOR set and not empty.
bool no_color_asked();

// While it lives, the terminal `fd` hands over each key as it is pressed, without echo (Ctrl-C
// still interrupts). Its settings come back when the object ends, and also when a signal ends
// ecsim meanwhile (apps/ecsim/interrupt.h). Nothing changes when `fd` is not a terminal.
class SingleKeyMode {
 public:
  explicit SingleKeyMode(int fd);
  ~SingleKeyMode();
  SingleKeyMode(const SingleKeyMode&) = delete;
  SingleKeyMode& operator=(const SingleKeyMode&) = delete;

  // Whether the terminal was switched (false for a file or a pipe).
  bool active() const { return active_; }

 private:
  int fd_;
  termios saved_mode_{};
  bool active_ = false;
};

// Reads one key press from the terminal `fd` (no Enter needed): a character, or a whole escape
// sequence such as "\x1b[A" for the up arrow, which arrives at once; nothing at end of input.
std::optional<std::string> read_terminal_key(int fd = 0);

// The size of the terminal `fd` in characters, or nothing when it is no terminal.
struct TerminalSize {
  int columns;
  int rows;
};
std::optional<TerminalSize> terminal_size(int fd);

}  // namespace ecsim
