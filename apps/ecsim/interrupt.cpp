#include "apps/ecsim/interrupt.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace ecsim {

namespace {

constexpr int INTERRUPT_SIGNALS[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

constexpr size_t MAX_FILES = 8;
constexpr size_t LABEL_SIZE = 512;  // a longer label ends in "..."
constexpr size_t MESSAGE_SIZE = MAX_FILES * (LABEL_SIZE + 64) + 256;

struct FileSlot {
  char label[LABEL_SIZE];
  bool standard_output;
  volatile sig_atomic_t progress;  // a SaveProgress
};

// Everything the handler reads: plain arrays and flags, never destroyed.
termios saved_mode{};
volatile sig_atomic_t saved_fd = -1;
const char* volatile interrupt_text = nullptr;
FileSlot file_slots[MAX_FILES];
volatile sig_atomic_t file_count = -1;  // -1: no files announced, no message
char temporary_path[PATH_MAX + 1];
volatile sig_atomic_t has_temporary = 0;
char message_buffer[MESSAGE_SIZE];  // written by the handler only

void fence() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Appends `text` to `out` (of `size` bytes, `*used` taken), cutting it short at the end.
void append(char* out, size_t size, size_t* used, const char* text) {
  while (*text != '\0' && *used + 1 < size)
    out[(*used)++] = *text++;
  out[*used] = '\0';
}

const char* progress_words(const FileSlot& slot) {
  switch (static_cast<SaveProgress>(slot.progress)) {
    case SaveProgress::Saved:
      return " saved";
    case SaveProgress::Writing:
      return " partly written";
    case SaveProgress::NotSaved:
      break;
  }
  return slot.standard_output ? " not written" : " not saved (left as it was before the run)";
}

// The message for the files as they stand: async-signal-safe, into `out`.
void compose_message(char* out, size_t size) {
  size_t used = 0;
  out[0] = '\0';
  const sig_atomic_t count = file_count;
  if (count < 0) return;
  append(out, size, &used, "\necsim: interrupted: ");
  if (count == 0) append(out, size, &used, "ecsim had nothing to save");
  for (sig_atomic_t i = 0; i < count; ++i) {
    if (i > 0) append(out, size, &used, ", ");
    append(out, size, &used, file_slots[i].label);
    append(out, size, &used, progress_words(file_slots[i]));
  }
  append(out, size, &used, "; the program's own files are as it left them\n");
}

void write_text(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t wrote = ::write(fd, text, left);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    text += wrote;
    left -= static_cast<size_t>(wrote);
  }
}

void on_interrupt(int signal_number) {
  const int saved_errno = errno;
  if (saved_fd >= 0) ::tcsetattr(saved_fd, TCSANOW, &saved_mode);
  if (has_temporary != 0) ::unlink(temporary_path);
  if (const char* text = interrupt_text; text != nullptr) write_text(STDOUT_FILENO, text);
  compose_message(message_buffer, sizeof message_buffer);
  write_text(STDERR_FILENO, message_buffer);
  errno = saved_errno;
  // The signal is blocked while its handler runs; it ends the program once this returns.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// A closed pipe is a failed write that its writer reports, not the end of ecsim. A handler that
// does nothing, rather than SIG_IGN: a command run on the host gets the default action back.
void on_broken_pipe(int /*signal_number*/) {}

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  if (::sigaction(signal_number, nullptr, &action) != 0) return;
  // Left alone when installed already, or ignored since the start (nohup, a background job).
  if (action.sa_handler == handler || action.sa_handler == SIG_IGN) return;
  action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Every interrupt signal waits while the handler runs, so two never mix their messages.
  for (const int other : INTERRUPT_SIGNALS)
    sigaddset(&action.sa_mask, other);
  ::sigaction(signal_number, &action, nullptr);
}

void copy_cut(char* out, size_t size, const std::string& text) {
  size_t length = text.size();
  if (length >= size) {
    length = size - 4;
    std::memcpy(out, text.data(), length);
    std::memcpy(out + length, "...", 4);
    return;
  }
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

}  // namespace

void install_interrupt_handlers() {
  for (const int signal_number : INTERRUPT_SIGNALS)
    install(signal_number, on_interrupt);
  install(SIGPIPE, on_broken_pipe);
}

void restore_terminal_on_interrupt(int fd, const termios& mode) {
  install_interrupt_handlers();
  saved_fd = -1;
  fence();
  saved_mode = mode;
  fence();  // saved_mode is whole before it is used
  saved_fd = fd;
}

void forget_terminal_on_interrupt() {
  saved_fd = -1;
  fence();
}

void set_interrupt_text(const char* text) {
  install_interrupt_handlers();
  interrupt_text = text;
}

void set_interrupt_files(const std::vector<InterruptFile>& files) {
  install_interrupt_handlers();
  const HeldSignals held;
  const size_t count = files.size() < MAX_FILES ? files.size() : MAX_FILES;
  for (size_t i = 0; i < count; ++i) {
    copy_cut(file_slots[i].label, LABEL_SIZE, files[i].label);
    file_slots[i].standard_output = files[i].standard_output;
    file_slots[i].progress = static_cast<sig_atomic_t>(SaveProgress::NotSaved);
  }
  file_count = static_cast<sig_atomic_t>(count);
}

void forget_interrupt_files() {
  file_count = -1;
  fence();
}

void set_save_progress(size_t index, SaveProgress progress) {
  if (index >= MAX_FILES) return;
  file_slots[index].progress = static_cast<sig_atomic_t>(progress);
  fence();
}

void set_interrupt_temporary(const char* path) {
  has_temporary = 0;
  fence();
  if (path == nullptr) return;
  copy_cut(temporary_path, sizeof temporary_path, path);
  // A cut name is some other file: better left behind than removed.
  if (std::strlen(path) >= sizeof temporary_path) return;
  fence();
  has_temporary = 1;
}

HeldSignals::HeldSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal_number : INTERRUPT_SIGNALS)
    sigaddset(&held, signal_number);
  ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

HeldSignals::~HeldSignals() {
  ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

std::string interrupt_message() {
  const HeldSignals held;  // the handler shares the buffer
  char text[MESSAGE_SIZE];
  compose_message(text, sizeof text);
  return text;
}

}  // namespace ecsim
