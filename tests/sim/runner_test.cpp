// The program runner: how a program's end is reported, its arguments, and what the operating
// system cleans up after it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/exit.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/sim/binding.h"
#include "platform/sim/runner.h"
#include "platform/time.h"

namespace {

namespace fs = std::filesystem;

using sim::RunResult;

// Programs under test are plain functions, as the real entry points are; what they see and do
// is passed through these.
int g_status = 0;
std::vector<std::string> g_seen_args;
std::vector<std::string> g_changed_args;
bool g_argv_ends_in_null = false;
bool g_ran_on = false;

int return_status(int, char**) {
  return g_status;
}

int exit_with_status(int, char**) {
  program_exit(g_status);
  g_ran_on = true;  // never reached
  return -1;
}

[[noreturn]] void fail_deep(int depth) {
  if (depth == 0) program_exit(g_status);
  fail_deep(depth - 1);
}

int exit_from_nested_call(int, char**) {
  fail_deep(5);
  g_ran_on = true;
  return -1;
}

// Records its arguments, then changes them in place (as DOS programs do with strupr).
int record_and_modify_args(int argc, char** argv) {
  g_seen_args.assign(argv, argv + argc);
  g_argv_ends_in_null = argv[argc] == nullptr;
  for (int i = 0; i < argc; ++i) {
    for (char* c = argv[i]; *c != '\0'; ++c) {
      *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
  }
  g_changed_args.assign(argv, argv + argc);
  return argc;
}

// Waits far longer than any hang limit a test sets (bounded, so that a runner that fails to
// stop it still lets the test end).
int wait_too_long(int, char**) {
  for (int i = 0; i < 1000; ++i) {
    delay_ms(1000);
  }
  return 0;
}

class RunnerTest : public ::testing::Test {
 protected:
  RunnerTest() {
    g_status = 0;
    g_seen_args.clear();
    g_changed_args.clear();
    g_argv_ends_in_null = false;
    g_ran_on = false;
  }
  sim::Machine machine_;
};

// --- Exit status --------------------------------------------------------------------------------

class RunnerStatusTest : public RunnerTest, public ::testing::WithParamInterface<int> {};

TEST_P(RunnerStatusTest, StatusComesFromReturnOrProgramExit) {
  g_status = GetParam();
  for (const sim::ProgramEntry entry : {return_status, exit_with_status, exit_from_nested_call}) {
    const RunResult result = sim::run_program(machine_, entry, {"PROG"});
    EXPECT_EQ(result.kind, RunResult::Kind::Exited);
    EXPECT_EQ(result.status, g_status);
    EXPECT_TRUE(result.reason.empty());
  }
  EXPECT_FALSE(g_ran_on);
}

INSTANTIATE_TEST_SUITE_P(RunnerStatuses, RunnerStatusTest, ::testing::Values(0, 1, 2, 3, 255));

TEST_F(RunnerTest, RoutineEndsWithStatusZeroOrItsProgramExit) {
  EXPECT_TRUE(sim::run_routine(machine_, [] {}).exited(0));
  bool ran_on = false;
  const RunResult result = sim::run_routine(machine_, [&] {
    program_exit(4);
    ran_on = true;
  });
  EXPECT_TRUE(result.exited(4));
  EXPECT_FALSE(ran_on);
}

// --- Arguments ----------------------------------------------------------------------------------

TEST_F(RunnerTest, ArgumentsAreAWritableVectorEndedByNull) {
  const std::vector<std::string> args = {"FLASH", "/b", "main.bin", ""};
  const RunResult result = sim::run_program(machine_, record_and_modify_args, args);
  EXPECT_TRUE(result.exited(4));
  EXPECT_EQ(g_seen_args, args);
  EXPECT_TRUE(g_argv_ends_in_null);
  EXPECT_EQ(g_changed_args, (std::vector<std::string>{"FLASH", "/B", "MAIN.BIN", ""}));
  // The program changed its own copies only.
  EXPECT_EQ(args[2], "main.bin");
}

TEST_F(RunnerTest, ProgramNameAloneGivesOneArgument) {
  EXPECT_TRUE(sim::run_program(machine_, record_and_modify_args, {"FLASH"}).exited(1));
  EXPECT_EQ(g_seen_args, std::vector<std::string>{"FLASH"});
  EXPECT_TRUE(g_argv_ends_in_null);
}

// --- Hangs --------------------------------------------------------------------------------------

TEST_F(RunnerTest, WaitingPastTheHangLimitIsAHang) {
  machine_.set_hang_after_us(10'000'000);
  const RunResult result = sim::run_program(machine_, wait_too_long, {"PROG"});
  EXPECT_EQ(result.kind, RunResult::Kind::Hang);
  EXPECT_FALSE(result.reason.empty());
  EXPECT_GT(machine_.clock().now_us(), 10'000'000u);
  EXPECT_LE(machine_.clock().now_us(), 11'000'000u);
}

// Each way a program can spin without end is stopped once virtual time passes the limit.
struct Spin {
  const char* name;
  void (*step)();
};
void PrintTo(const Spin& spin, std::ostream* out) {
  *out << spin.name;
}

class RunnerHangTest : public RunnerTest, public ::testing::WithParamInterface<Spin> {};

TEST_P(RunnerHangTest, SpinningProgramIsStoppedAsAHang) {
  machine_.set_hang_after_us(2'000'000);
  machine_.set_port_access_us(100);
  machine_.set_clock_read_us(100);
  const auto step = GetParam().step;
  const RunResult result = sim::run_routine(machine_, [step] {
    for (int i = 0; i < 1'000'000; ++i) {
      step();
    }
  });
  EXPECT_EQ(result.kind, RunResult::Kind::Hang);
  EXPECT_GT(machine_.clock().now_us(), 2'000'000u);
  EXPECT_LE(machine_.clock().now_us(), 2'001'000u);
}

INSTANTIATE_TEST_SUITE_P(RunnerSpins, RunnerHangTest,
                         ::testing::Values(Spin{"port_in", [] { port_in8(0x80); }},
                                           Spin{"port_out", [] { port_out8(0x80, 0); }},
                                           Spin{"delay", [] { delay_ms(1); }},
                                           Spin{"clock", [] { clock_seconds(); }}),
                         [](const ::testing::TestParamInfo<Spin>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(RunnerTest, ProgramThatEndsInTimeIsNoHang) {
  machine_.set_hang_after_us(10'000'000);
  const RunResult result = sim::run_routine(machine_, [] {
    for (int i = 0; i < 10; ++i)
      delay_ms(1000);
  });
  EXPECT_TRUE(result.exited(0));
  EXPECT_EQ(machine_.clock().now_us(), 10'000'000u);
}

// --- What the operating system cleans up --------------------------------------------------------

class RunnerFilesTest : public RunnerTest {
 protected:
  RunnerFilesTest() {
    std::string pattern = (fs::temp_directory_path() / "runner_test_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
    dir_ = pattern;
    machine_.files().set_directory(dir_);
  }
  ~RunnerFilesTest() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

TEST_F(RunnerFilesTest, FilesAndMemoryLeftByTheProgramAreReportedAndTakenBack) {
  const RunResult result = sim::run_routine(machine_, [] {
    const FileHandle out = file_create("OUT.BIN");
    ASSERT_NE(out, FILE_INVALID);
    ASSERT_EQ(file_write(out, "data", 4), 4);
    ASSERT_NE(file_open_read("OUT.BIN"), FILE_INVALID);
    const FileHandle closed = file_create("CLOSED.BIN");
    ASSERT_TRUE(file_close(closed));
    ASSERT_NE(mem_obtain(10), nullptr);
    void* released = mem_obtain(10);
    mem_release(released);
    program_exit(2);
  });
  EXPECT_TRUE(result.exited(2));
  EXPECT_EQ(result.files_left_open, 2);
  EXPECT_EQ(result.blocks_left, 1);
  EXPECT_EQ(machine_.files().open_count(), 0);
  EXPECT_EQ(machine_.memory().live_blocks(), 0u);
  // What the program wrote reached the file when the system closed it.
  EXPECT_EQ(fs::file_size(dir_ / "OUT.BIN"), 4u);
}

TEST_F(RunnerFilesTest, NextProgramStartsWithNothingLeftOver) {
  sim::run_routine(machine_, [] { file_create("A.BIN"); });
  const RunResult result = sim::run_routine(machine_, [] {});
  EXPECT_EQ(result.files_left_open, 0);
  EXPECT_EQ(result.blocks_left, 0);
}

TEST_F(RunnerFilesTest, CleanupHappensHoweverTheProgramEnds) {
  machine_.set_hang_after_us(1000);
  const RunResult result = sim::run_routine(machine_, [] {
    file_create("A.BIN");
    mem_obtain(100);
    for (int i = 0; i < 1'000'000; ++i) {
      delay_ms(1);
    }
  });
  EXPECT_EQ(result.kind, RunResult::Kind::Hang);
  EXPECT_EQ(result.files_left_open, 1);
  EXPECT_EQ(result.blocks_left, 1);
}

// --- Binding ------------------------------------------------------------------------------------

TEST_F(RunnerTest, OperationsActOnTheMachineTheProgramRunsOn) {
  sim::Machine other;
  sim::run_routine(machine_, [&] {
    delay_ms(5);
    sim::run_routine(other, [] { delay_ms(7); });
    delay_ms(5);
  });
  EXPECT_EQ(machine_.clock().now_us(), 10'000u);
  EXPECT_EQ(other.clock().now_us(), 7'000u);
  EXPECT_EQ(sim::bound_machine_slot(), nullptr);
}

}  // namespace
