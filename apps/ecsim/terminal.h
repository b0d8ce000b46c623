// The user's terminal: is it one, one key press read from it without echo, and its settings
// given back however ecsim ends.
#pragma once

#include <optional>
#include <string>

namespace ecsim {

bool stdin_is_terminal();
bool stdout_is_terminal();
bool stderr_is_terminal();
// Whether the environment asks for no colour: NO_COLOR set and not empty.
bool no_color_asked();

// While it lives, the terminal `fd` hands over each key as it is pressed, without echo (Ctrl-C
// still interrupts). Its settings come back when the object ends, and also when SIGINT, SIGTERM
// or SIGQUIT arrives meanwhile: the signal then takes its default action, so an interrupted
// ecsim ends as the signal ends any program (status 130 after Ctrl-C). Nothing changes when `fd`
// is not a terminal.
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

// Text written to the standard output before a signal ends ecsim (as above), such as the
// escapes that give the terminal back its colours and cursor; nullptr for none. The text must
// outlive the program.
void set_interrupt_text(const char* text);

// Likewise, a message written to the standard error then, such as what was not saved.
void set_interrupt_message(const char* message);

}  // namespace ecsim
