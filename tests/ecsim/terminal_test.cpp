#include "apps/ecsim/terminal.h"

#include "apps/ecsim/interrupt.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace {

// A pseudo-terminal: the program's side (`terminal`) and the user's side.
class PseudoTerminal {
 public:
  PseudoTerminal() { EXPECT_EQ(::openpty(&user_, &terminal_, nullptr, nullptr, nullptr), 0); }
  ~PseudoTerminal() {
    ::close(user_);
    ::close(terminal_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int terminal() const { return terminal_; }

  // Keys typed by the user.
  void type(const std::string& keys) const {
    EXPECT_EQ(::write(user_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  tcflag_t local_modes() const {
    termios mode{};
    EXPECT_EQ(::tcgetattr(terminal_, &mode), 0);
    return mode.c_lflag;
  }

 private:
  int user_ = -1;
  int terminal_ = -1;
};

TEST(EcsimTerminal, SingleKeyModeLastsAsLongAsItsObject) {
  const PseudoTerminal pty;
  const tcflag_t line_mode = pty.local_modes();
  ASSERT_EQ(line_mode & (ICANON | ECHO | ISIG), tcflag_t{ICANON | ECHO | ISIG});
  {
    const ecsim::SingleKeyMode mode(pty.terminal());
    EXPECT_TRUE(mode.active());
    EXPECT_EQ(pty.local_modes() & (ICANON | ECHO), 0u);
    EXPECT_NE(pty.local_modes() & ISIG, 0u);  // Ctrl-C still interrupts
  }
  EXPECT_EQ(pty.local_modes(), line_mode);
}

TEST(EcsimTerminal, AnEscapeSequenceIsOneKeyPress) {
  const PseudoTerminal pty;
  // Up arrow, Ctrl+Right, y, Down arrow in application mode, Alt+x, then Esc alone.
  pty.type("\x1b[A\x1b[1;5Cy\x1bOB\x1bx\x1b");
  for (const char* key : {"\x1b[A", "\x1b[1;5C", "y", "\x1bOB", "\x1bx", "\x1b"}) {
    EXPECT_EQ(ecsim::read_terminal_key(pty.terminal()), std::string(key));
  }
}

TEST(EcsimTerminal, TellsTheSizeOfATerminalOnly) {
  const PseudoTerminal pty;
  const winsize small{20, 70, 0, 0};
  ASSERT_EQ(::ioctl(pty.terminal(), TIOCSWINSZ, &small), 0);
  const auto size = ecsim::terminal_size(pty.terminal());
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->columns, 70);
  EXPECT_EQ(size->rows, 20);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_FALSE(ecsim::terminal_size(ends[0]).has_value());
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST(EcsimTerminal, APipeIsNoTerminalAndLeftAlone) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_FALSE(ecsim::SingleKeyMode(ends[0]).active());
  ::close(ends[0]);
  ::close(ends[1]);
}

// A child process switches the terminal to single keys, as a key wait does, and receives the
// signal there. It must end as killed by that signal, with the terminal back in line mode and
// the interrupt text, if any, written: a prompt without the live view has none; the message of
// what was not saved, if any, on the standard error.
TEST(EcsimTerminal, ASignalInSingleKeyModeGivesTheTerminalBackAndEndsTheProgram) {
  struct SignalCase {
    int signal_number;
    const char* interrupt_text;
    const char* interrupt_message;
  };
  constexpr char NOT_SAVED[] =
      "\necsim: interrupted: --flash 'a.bin' not saved (left as it was before the run); the "
      "program's own files are as it left them\n";
  for (const SignalCase& c :
       {SignalCase{SIGINT, nullptr, nullptr}, SignalCase{SIGTERM, nullptr, nullptr},
        SignalCase{SIGQUIT, nullptr, nullptr}, SignalCase{SIGHUP, nullptr, nullptr},
        SignalCase{SIGINT, "given back", nullptr}, SignalCase{SIGTERM, nullptr, NOT_SAVED},
        SignalCase{SIGHUP, "given back", NOT_SAVED}, SignalCase{SIGINT, "given back", NOT_SAVED}}) {
    const int signal_number = c.signal_number;
    SCOPED_TRACE(signal_number);
    const PseudoTerminal pty;
    const tcflag_t line_mode = pty.local_modes();
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    int errors[2];
    ASSERT_EQ(::pipe(errors), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (const int s : {SIGINT, SIGTERM, SIGQUIT, SIGHUP})
        std::signal(s, SIG_DFL);  // as a program started from a shell
      const rlimit no_core_dump{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core_dump);
      ::dup2(output[1], STDOUT_FILENO);
      ::dup2(errors[1], STDERR_FILENO);
      if (c.interrupt_text != nullptr) ecsim::set_interrupt_text(c.interrupt_text);
      if (c.interrupt_message != nullptr) {
        ecsim::set_interrupt_files({{.label = "--flash 'a.bin'", .standard_output = false}});
      } else {
        ecsim::forget_interrupt_files();
      }
      const ecsim::SingleKeyMode mode(pty.terminal());
      std::raise(signal_number);
      ::_exit(mode.active() ? 0 : 1);  // reached only when the signal did not end the program
    }
    ::close(output[1]);
    ::close(errors[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal_number);
    }
    EXPECT_EQ(pty.local_modes(), line_mode);
    char text[32] = {};
    EXPECT_GE(::read(output[0], text, sizeof text - 1), 0);
    EXPECT_EQ(std::string(text), c.interrupt_text == nullptr ? "" : c.interrupt_text);
    ::close(output[0]);
    char message[256] = {};
    EXPECT_GE(::read(errors[0], message, sizeof message - 1), 0);
    EXPECT_EQ(std::string(message), c.interrupt_message == nullptr ? "" : c.interrupt_message);
    ::close(errors[0]);
  }
}

}  // namespace
