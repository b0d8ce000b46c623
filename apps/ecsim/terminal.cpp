#include "apps/ecsim/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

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

constexpr int INTERRUPT_SIGNALS[] = {SIGINT, SIGTERM, SIGQUIT};

// What the signal handler restores: set while a SingleKeyMode has a terminal switched.
termios saved_mode{};
volatile sig_atomic_t saved_fd = -1;
const char* volatile interrupt_text = nullptr;
const char* volatile interrupt_message = nullptr;

// How long the rest of an escape sequence may take to follow its Esc: it comes at once from a
// terminal, and an Esc pressed alone waits no longer than this.
constexpr int SEQUENCE_WAIT_MS = 30;

void on_interrupt(int signal_number) {
  // Only async-signal-safe calls here.
  if (saved_fd >= 0) ::tcsetattr(saved_fd, TCSANOW, &saved_mode);
  if (const char* text = interrupt_text; text != nullptr) {
    const ssize_t ignored = ::write(STDOUT_FILENO, text, std::strlen(text));
    (void)ignored;
  }
  if (const char* message = interrupt_message; message != nullptr) {
    const ssize_t ignored = ::write(STDERR_FILENO, message, std::strlen(message));
    (void)ignored;
  }
  // The signal is blocked while its handler runs; it ends the program once this returns.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void install_handlers() {
  for (const int signal_number : INTERRUPT_SIGNALS) {
    struct sigaction action {};
    if (::sigaction(signal_number, nullptr, &action) != 0) continue;
    // Left alone when installed already, or ignored since the start (nohup, a background job).
    if (action.sa_handler == on_interrupt || action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

SingleKeyMode::SingleKeyMode(int fd) : fd_(fd) {
  termios mode{};
  if (::tcgetattr(fd_, &mode) != 0) return;
  install_handlers();
  saved_mode = mode;
  std::atomic_signal_fence(std::memory_order_seq_cst);  // saved_mode is whole before it is used
  saved_fd = fd_;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // ISIG stays: Ctrl-C still interrupts
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  active_ = ::tcsetattr(fd_, TCSANOW, &mode) == 0;
  if (!active_) saved_fd = -1;
}

SingleKeyMode::~SingleKeyMode() {
  if (!active_) return;
  ::tcsetattr(fd_, TCSANOW, &saved_mode);
  saved_fd = -1;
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

void set_interrupt_text(const char* text) {
  install_handlers();
  interrupt_text = text;
}

void set_interrupt_message(const char* message) {
  install_handlers();
  interrupt_message = message;
}

}  // namespace ecsim
