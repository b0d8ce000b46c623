#include "apps/ecsim/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "apps/ecsim/interrupt.h"

namespace ecsim {

bool stdin_is_terminal() {
  return ::isatty(STDIN_FILENO) == 1;
}
bool stdout_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}
bool stderr_is_terminal() {
  return ::isatty(STDERR_FILENO) == 1;
}
bool no_color_asked() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

namespace {

// How long the rest of an escape sequence may take to follow its Esc: it comes at once from a
// terminal, and an Esc pressed alone waits no longer than this.
constexpr int SEQUENCE_WAIT_MS = 30;

}  // namespace

SingleKeyMode::SingleKeyMode(int fd) : fd_(fd) {
  termios mode{};
  if (::tcgetattr(fd_, &mode) != 0) return;
  saved_mode_ = mode;
  restore_terminal_on_interrupt(fd_, mode);
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // ISIG stays: Ctrl-C still interrupts
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  active_ = ::tcsetattr(fd_, TCSANOW, &mode) == 0;
  if (!active_) forget_terminal_on_interrupt();
}

SingleKeyMode::~SingleKeyMode() {
  if (!active_) return;
  ::tcsetattr(fd_, TCSANOW, &saved_mode_);
  forget_terminal_on_interrupt();
}

namespace {

std::optional<char> read_byte(int fd) {
  char c = 0;
  ssize_t got;
  do {
    got = ::read(fd, &c, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1) return std::nullopt;
  return c;
}

// The next byte when one comes within SEQUENCE_WAIT_MS.
std::optional<char> read_byte_soon(int fd) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, SEQUENCE_WAIT_MS) != 1) return std::nullopt;
  return read_byte(fd);
}

}  // namespace

std::optional<std::string> read_terminal_key(int fd) {
  const SingleKeyMode mode(fd);
  const auto first = read_byte(fd);
  if (!first) return std::nullopt;
  std::string key(1, *first);
  if (*first != '\x1b') return key;
  // ESC [ or ESC O, parameters, and a final byte from @ to ~.
  const auto introducer = read_byte_soon(fd);
  if (!introducer) return key;  // Esc alone
  key += *introducer;
  if (*introducer != '[' && *introducer != 'O') return key;  // Alt and a key
  while (const auto next = read_byte_soon(fd)) {
    key += *next;
    if (*next >= '@' && *next <= '~') break;
  }
  return key;
}

std::optional<TerminalSize> terminal_size(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return std::nullopt;
  return TerminalSize{.columns = size.ws_col, .rows = size.ws_row};
}

}  // namespace ecsim
