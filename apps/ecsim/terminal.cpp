#include "apps/ecsim/terminal.h"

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

void on_interrupt(int signal_number) {
  // Only async-signal-safe calls here.
  if (saved_fd >= 0) ::tcsetattr(saved_fd, TCSANOW, &saved_mode);
  if (const char* text = interrupt_text; text != nullptr) {
    const ssize_t ignored = ::write(STDOUT_FILENO, text, std::strlen(text));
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

std::optional<char> read_terminal_key(int fd) {
  const SingleKeyMode mode(fd);
  char c = 0;
  ssize_t got;
  do {
    got = ::read(fd, &c, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1) return std::nullopt;
  return c;
}

void set_interrupt_text(const char* text) {
  install_handlers();
  interrupt_text = text;
}

}  // namespace ecsim
