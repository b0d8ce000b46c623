// The command interpreter: what a program's command lines do, simulated and on the host.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/shell.h"
#include "platform/sim/runner.h"

namespace {

namespace fs = std::filesystem;

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() {
    std::string pattern = (fs::temp_directory_path() / "shell_test_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
    dir_ = pattern;
    machine_.files().set_directory(dir_);
  }
  ~ShellTest() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Runs `command` from a program, with the cursor first put at `column`, `row`.
  int run(const std::string& command, uint8_t column = 1, uint8_t row = 1) {
    int status = -99;
    const sim::RunResult result = sim::run_routine(machine_, [&] {
      console_move_cursor(column, row);
      status = shell_run(command.c_str());
    });
    EXPECT_TRUE(result.exited(0));
    return status;
  }

  // The text of `row` from `column` on, without the blanks at its end.
  std::string text(int row, int column = 1) {
    std::string bytes = machine_.console().row_bytes(row).substr(static_cast<size_t>(column - 1));
    return bytes.substr(0, bytes.find_last_not_of(' ') + 1);
  }

  sim::Machine machine_;
  fs::path dir_;
};

TEST_F(ShellTest, EveryCommandLineIsRecordedInOrder) {
  machine_.shell().set_simulated_result(2, "");
  run("FLASH /B MAIN.BIN");
  run("");
  machine_.shell().set_run_on_host(true);
  run("exit 0");
  EXPECT_EQ(machine_.shell().commands(),
            (std::vector<std::string>{"FLASH /B MAIN.BIN", "", "exit 0"}));
}

TEST_F(ShellTest, CommandsAreSimulatedUnlessTheHostIsAllowed) {
  const std::string command = "echo made > MADE.TXT";
  run(command);
  EXPECT_FALSE(fs::exists(dir_ / "MADE.TXT"));
  machine_.shell().set_run_on_host(true);
  EXPECT_EQ(run(command), 0);
  EXPECT_TRUE(fs::exists(dir_ / "MADE.TXT"));
}

TEST_F(ShellTest, SimulatedCommandPrintsAndReturnsWhatWasSet) {
  machine_.shell().set_simulated_result(5, "Bad command or file name\n");
  EXPECT_EQ(run("NOSUCH.EXE", 20, 7), 5);
  EXPECT_EQ(text(7, 20), "Bad command or file name");
  EXPECT_EQ(machine_.console().cursor_column(), 1);
  EXPECT_EQ(machine_.console().cursor_row(), 8);
}

// Host commands: their output lands on the console at the cursor, and their status comes back.
struct HostCommand {
  const char* command;
  int status;
  std::vector<std::string> lines;  // the console rows from the cursor's row on
};
void PrintTo(const HostCommand& c, std::ostream* out) {
  *out << '"' << c.command << '"';
}

class ShellHostTest : public ShellTest, public ::testing::WithParamInterface<HostCommand> {};

TEST_P(ShellHostTest, OutputLandsAtTheCursorAndStatusComesBack) {
  const HostCommand& c = GetParam();
  machine_.shell().set_run_on_host(true);
  EXPECT_EQ(run(c.command, 11, 4), c.status);
  std::vector<std::string> lines;
  for (int row = 4; row < 4 + static_cast<int>(c.lines.size()); ++row) {
    lines.push_back(text(row, row == 4 ? 11 : 1));
  }
  EXPECT_EQ(lines, c.lines);
  // Each line ends with DOS's CR LF: the cursor is at the start of the next row.
  EXPECT_EQ(machine_.console().cursor_column(), c.lines.empty() ? 11 : 1);
  EXPECT_EQ(machine_.console().cursor_row(), 4 + static_cast<int>(c.lines.size()));
  EXPECT_EQ(text(3), "");
}

INSTANTIATE_TEST_SUITE_P(
    ShellCommands, ShellHostTest,
    ::testing::Values(HostCommand{"echo hello", 0, {"hello"}}, HostCommand{"exit 3", 3, {}},
                      HostCommand{"echo one; echo two; exit 7", 7, {"one", "two"}},
                      HostCommand{"false", 1, {}},
                      // Error output shows on the console as well, whatever the line redirects.
                      HostCommand{"echo oops 1>&2", 0, {"oops"}},
                      HostCommand{"echo out; echo err >&2; true", 0, {"out", "err"}},
                      // Nothing in the line can undo the capture, not even a comment.
                      HostCommand{"echo shown >&2 # comment", 0, {"shown"}},
                      // The host's standard input is not the notebook's keyboard.
                      HostCommand{"cat", 0, {}}, HostCommand{"read line; echo $?", 0, {"1"}}));

TEST_F(ShellTest, HostCommandRunsInTheFilesDirectory) {
  { std::ofstream(dir_ / "HERE.TXT") << "here\n"; }
  machine_.shell().set_run_on_host(true);
  EXPECT_EQ(run("cat HERE.TXT && echo new > NEW.TXT"), 0);
  EXPECT_EQ(text(1), "here");
  EXPECT_TRUE(fs::exists(dir_ / "NEW.TXT"));
}

TEST_F(ShellTest, HostCommandCannotRunInAMissingDirectory) {
  machine_.shell().set_run_on_host(true);
  machine_.files().set_directory(dir_ / "gone");
  EXPECT_EQ(run("echo never"), -1);
  EXPECT_EQ(text(1), "");
  EXPECT_EQ(machine_.shell().commands(), (std::vector<std::string>{"echo never"}));
}

}  // namespace
