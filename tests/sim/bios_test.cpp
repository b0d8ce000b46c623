// The BIOS keyboard and video services and the console operations as a program calls them on
// the virtual notebook.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/ports.h"
#include "platform/sim/binding.h"
#include "platform/sim/runner.h"

namespace {

using sim::RunResult;

constexpr uint16_t MASTER_MASK = 0x21;
constexpr uint16_t SLAVE_MASK = 0xA1;
constexpr uint16_t KBC_DATA = 0x60;
constexpr uint16_t KBC_COMMAND = 0x64;
constexpr uint8_t SCAN_ENTER = 0x1C;
constexpr uint8_t SCAN_N = 0x31;

class BiosTest : public ::testing::Test {
 protected:
  RunResult run(const std::function<void()>& routine) { return sim::run_routine(machine, routine); }

  sim::Machine machine;
};

// ---- cursor shape -------------------------------------------------------------------------

struct CursorCase {
  uint8_t mode;
  uint8_t start_line;
  uint8_t end_line;
  bool visible;
};
void PrintTo(const CursorCase& c, std::ostream* os) {
  *os << "mode " << int{c.mode};
}

class BiosCursorTest : public BiosTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(BiosCursorTest, ModeSetsTheCursorLines) {
  const CursorCase& c = GetParam();
  machine.console().set_cursor_shape(0x00, 0x00);
  ASSERT_TRUE(run([&] { bios_set_cursor(c.mode); }).exited(0));
  EXPECT_EQ(machine.console().cursor_start_line(), c.start_line);
  EXPECT_EQ(machine.console().cursor_end_line(), c.end_line);
  EXPECT_EQ(machine.console().cursor_visible(), c.visible);
}

INSTANTIATE_TEST_SUITE_P(Bios, BiosCursorTest,
                         ::testing::Values(CursorCase{CURSOR_HIDDEN, 0x2B, 0x0C, false},
                                           CursorCase{CURSOR_NORMAL, 0x0B, 0x0C, true}));

TEST_F(BiosTest, CursorCanBeHiddenAndShownAgain) {
  std::vector<bool> visible;
  ASSERT_TRUE(run([&] {
                for (const uint8_t mode : {CURSOR_HIDDEN, CURSOR_NORMAL, CURSOR_HIDDEN}) {
                  bios_set_cursor(mode);
                  visible.push_back(machine.console().cursor_visible());
                }
              }).exited(0));
  EXPECT_EQ(visible, (std::vector<bool>{false, true, false}));
}

// ---- keyboard -----------------------------------------------------------------------------

TEST_F(BiosTest, ReadKeyReturnsQueuedScanCodesInOrder) {
  for (const uint8_t key : {SCAN_Y, SCAN_N, SCAN_ENTER})
    machine.keys().push(key);
  std::vector<uint8_t> read;
  const RunResult result = run([&] {
    for (int i = 0; i < 3; ++i)
      read.push_back(bios_read_key());
  });
  ASSERT_TRUE(result.exited(0)) << result.reason;
  EXPECT_EQ(read, (std::vector<uint8_t>{SCAN_Y, SCAN_N, SCAN_ENTER}));
  EXPECT_EQ(machine.keys().pending(), 0u);
}

TEST_F(BiosTest, ReadKeyAsksTheSourceOnceTheQueueIsEmpty) {
  machine.keys().push(SCAN_N);
  std::vector<uint8_t> from_source = {SCAN_ENTER, SCAN_Y};
  int asked = 0;
  machine.keys().set_source([&]() -> std::optional<uint8_t> {
    if (static_cast<size_t>(asked) >= from_source.size()) return std::nullopt;
    return from_source[static_cast<size_t>(asked++)];
  });
  std::vector<uint8_t> read;
  const RunResult result = run([&] {
    for (int i = 0; i < 3; ++i)
      read.push_back(bios_read_key());
  });
  ASSERT_TRUE(result.exited(0)) << result.reason;
  EXPECT_EQ(read, (std::vector<uint8_t>{SCAN_N, SCAN_ENTER, SCAN_Y}));
  EXPECT_EQ(asked, 2);
}

TEST_F(BiosTest, ReadKeyWithNoKeyToComeEndsAsHang) {
  struct Case {
    const char* name;
    bool with_source;
  };
  for (const Case c : {Case{"no source", false}, Case{"source out of keys", true}}) {
    SCOPED_TRACE(c.name);
    sim::Machine fresh;
    if (c.with_source) fresh.keys().set_source([] { return std::optional<uint8_t>{}; });
    bool returned = false;
    const RunResult result = sim::run_routine(fresh, [&] {
      bios_read_key();
      returned = true;
    });
    EXPECT_EQ(result.kind, RunResult::Kind::Hang);
    EXPECT_FALSE(result.reason.empty());
    EXPECT_FALSE(returned);
  }
}

// A way a program can keep keys from the BIOS, and the way it undoes it, both done through the
// ports as the program would.
struct BlockCase {
  std::string name;
  std::function<void()> block;
  std::function<void()> unblock;
};
void PrintTo(const BlockCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<BlockCase> block_cases() {
  return {
      {"Irq1Masked",
       [] { port_out8(MASTER_MASK, static_cast<uint8_t>(port_in8(MASTER_MASK) | 0x02)); },
       [] { port_out8(MASTER_MASK, static_cast<uint8_t>(port_in8(MASTER_MASK) & ~0x02)); }},
      {"KeyboardInterfaceDisabled", [] { port_out8(KBC_COMMAND, 0xAD); },
       [] { port_out8(KBC_COMMAND, 0xAE); }},
      {"KeyboardScanningOff",
       [] {
         port_out8(KBC_DATA, 0xF5);
         port_in8(KBC_DATA);
       },
       [] {
         port_out8(KBC_DATA, 0xF4);
         port_in8(KBC_DATA);
       }},
      // Hardware faults rather than program actions: no key reaches the BIOS either.
      {"DeadKeyboardController", [] { sim::bound_machine().kbc().set_dead(true); },
       [] { sim::bound_machine().kbc().set_dead(false); }},
      {"SilentKeyboard", [] { sim::bound_machine().kbc().set_keyboard_silent(true); },
       [] { sim::bound_machine().kbc().set_keyboard_silent(false); }},
  };
}

class BiosKeyBlockedTest : public BiosTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BiosKeyBlockedTest, ReadKeyEndsAsHangInsteadOfWaiting) {
  machine.keys().push(SCAN_Y);
  bool returned = false;
  const RunResult result = run([&] {
    GetParam().block();
    bios_read_key();
    returned = true;
  });
  EXPECT_EQ(result.kind, RunResult::Kind::Hang) << sim::run_kind_name(result.kind);
  EXPECT_FALSE(result.reason.empty());
  EXPECT_FALSE(returned);
  EXPECT_EQ(machine.keys().pending(), 1u) << "a key that could not arrive was taken";
}

TEST_P(BiosKeyBlockedTest, ReadKeyWorksAgainOnceUndone) {
  machine.keys().push(SCAN_Y);
  uint8_t key = 0;
  const RunResult result = run([&] {
    GetParam().block();
    GetParam().unblock();
    key = bios_read_key();
  });
  ASSERT_TRUE(result.exited(0)) << result.reason;
  EXPECT_EQ(key, SCAN_Y);
}

TEST_P(BiosKeyBlockedTest, NoKeyQueuedStillEndsAsHang) {
  const RunResult result = run([&] {
    GetParam().block();
    bios_read_key();
  });
  EXPECT_EQ(result.kind, RunResult::Kind::Hang);
  EXPECT_FALSE(result.reason.empty());
}

INSTANTIATE_TEST_SUITE_P(Bios, BiosKeyBlockedTest, ::testing::ValuesIn(block_cases()),
                         [](const auto& case_info) { return case_info.param.name; });

// What a flashing program does to the mouse and the other interrupt lines must not keep keys out.
struct NotBlockingCase {
  std::string name;
  std::function<void()> setup;
};
void PrintTo(const NotBlockingCase& c, std::ostream* os) {
  *os << c.name;
}

class BiosKeyNotBlockedTest : public BiosTest,
                              public ::testing::WithParamInterface<NotBlockingCase> {};

TEST_P(BiosKeyNotBlockedTest, ReadKeyStillReturnsTheKey) {
  machine.keys().push(SCAN_Y);
  uint8_t key = 0;
  const RunResult result = run([&] {
    GetParam().setup();
    key = bios_read_key();
  });
  ASSERT_TRUE(result.exited(0)) << result.reason;
  EXPECT_EQ(key, SCAN_Y);
}

INSTANTIATE_TEST_SUITE_P(
    Bios, BiosKeyNotBlockedTest,
    ::testing::Values(
        NotBlockingCase{
            "Irq12Masked",
            [] { port_out8(SLAVE_MASK, static_cast<uint8_t>(port_in8(SLAVE_MASK) | 0x10)); }},
        NotBlockingCase{"EveryOtherMasterLineMasked", [] { port_out8(MASTER_MASK, 0xFD); }},
        NotBlockingCase{"AuxReportingOff",
                        [] {
                          port_out8(KBC_COMMAND, 0xD4);
                          port_out8(KBC_DATA, 0xF5);
                          port_in8(KBC_DATA);
                        }},
        NotBlockingCase{"AuxInterfaceDisabled", [] { port_out8(KBC_COMMAND, 0xA7); }}),
    [](const auto& case_info) { return case_info.param.name; });

// ---- console and standard output ------------------------------------------------------------

struct CursorMoveCase {
  uint8_t column, row;
  uint8_t expected_column, expected_row;
};
void PrintTo(const CursorMoveCase& c, std::ostream* os) {
  *os << "move to " << int{c.column} << "," << int{c.row};
}

class BiosConsoleMoveTest : public BiosTest,
                            public ::testing::WithParamInterface<CursorMoveCase> {};

TEST_P(BiosConsoleMoveTest, CursorPositionReportsWhereTheCursorWent) {
  const CursorMoveCase& c = GetParam();
  uint8_t column = 0, row = 0;
  ASSERT_TRUE(run([&] {
                console_move_cursor(c.column, c.row);
                console_cursor_position(&column, &row);
              }).exited(0));
  EXPECT_EQ(column, c.expected_column);
  EXPECT_EQ(row, c.expected_row);
}

INSTANTIATE_TEST_SUITE_P(Bios, BiosConsoleMoveTest,
                         ::testing::Values(CursorMoveCase{1, 1, 1, 1},
                                           CursorMoveCase{80, 25, 80, 25},
                                           CursorMoveCase{17, 9, 17, 9}, CursorMoveCase{0, 0, 1, 1},
                                           CursorMoveCase{255, 255, 80, 25}));

TEST_F(BiosTest, ConsoleWriteUsesTheColoursSetBefore) {
  uint8_t column = 0, row = 0;
  ASSERT_TRUE(run([&] {
                console_move_cursor(10, 4);
                console_set_foreground(15);
                console_set_background(1);
                console_write("OK", 2);
                console_set_foreground(12);
                console_set_background(0);
                console_write("\r\n!", 3);
                console_cursor_position(&column, &row);
              }).exited(0));
  const sim::Console& console = machine.console();
  EXPECT_EQ(console.cell(10, 4), (sim::Cell{'O', 15, 1}));
  EXPECT_EQ(console.cell(11, 4), (sim::Cell{'K', 15, 1}));
  EXPECT_EQ(console.cell(1, 5), (sim::Cell{'!', 12, 0}));
  EXPECT_EQ(console.cell(12, 4), sim::Cell{});
  EXPECT_EQ(column, 2);
  EXPECT_EQ(row, 5);
}

// The same bytes through console_write (teletype: LF only moves down) and stdout_write (DOS
// newlines): the second line starts in a different column.
struct NewlineCase {
  std::string name;
  void (*write)(const char*, size_t);
  int second_line_column;
};
void PrintTo(const NewlineCase& c, std::ostream* os) {
  *os << c.name;
}

class BiosNewlineTest : public BiosTest, public ::testing::WithParamInterface<NewlineCase> {};

TEST_P(BiosNewlineTest, SecondLineStartsWhereTheStreamPutsIt) {
  const NewlineCase& c = GetParam();
  constexpr std::string_view text = "ab\ncd";
  ASSERT_TRUE(run([&] {
                console_move_cursor(5, 2);
                c.write(text.data(), text.size());
              }).exited(0));
  const sim::Console& console = machine.console();
  EXPECT_EQ(console.row_bytes(2).substr(4, 2), "ab");
  EXPECT_EQ(console.row_bytes(3).substr(static_cast<size_t>(c.second_line_column - 1), 2), "cd");
  EXPECT_EQ(console.cursor_column(), c.second_line_column + 2);
  EXPECT_EQ(console.cursor_row(), 3);
  EXPECT_EQ(console.cells_written(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Bios, BiosNewlineTest,
                         ::testing::Values(NewlineCase{"ConsoleWrite", console_write, 7},
                                           NewlineCase{"StdoutWrite", stdout_write, 1}),
                         [](const auto& case_info) { return case_info.param.name; });

TEST_F(BiosTest, RedirectedStdoutBypassesTheConsole) {
  std::string captured;
  machine.console().redirect_stdout([&](std::string_view bytes) { captured.append(bytes); });
  constexpr std::string_view help = "Usage:\n  flash FILE\n";
  ASSERT_TRUE(run([&] { stdout_write(help.data(), help.size()); }).exited(0));
  EXPECT_EQ(captured, help);
  EXPECT_EQ(machine.console().cells_written(), 0u);
  EXPECT_EQ(machine.console().cursor_column(), 1);
  EXPECT_EQ(machine.console().cursor_row(), 1);
}

}  // namespace
