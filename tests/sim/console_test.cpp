// The 80x25 text console as a teletype writes to it: cursor motion, control bytes, wrapping,
// scrolling, colours and standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/console.h"

namespace {

using sim::Cell;
using sim::Console;

constexpr int COLUMNS = Console::COLUMNS;
constexpr int ROWS = Console::ROWS;
const Cell BLANK{};

// 80 bytes that differ from row to row and from column to column.
std::string row_text(int row) {
  std::string text;
  for (int column = 0; column < COLUMNS; ++column) {
    text.push_back(static_cast<char>('!' + (row * 7 + column) % 90));
  }
  return text;
}

class ConsoleTest : public ::testing::Test {
 protected:
  void write_at(int column, int row, std::string_view bytes) {
    console.move_cursor(column, row);
    console.write(bytes);
  }
  // The cells whose content differs from a blank screen, for a short failure message.
  std::vector<std::string> non_blank() const {
    std::vector<std::string> found;
    for (int row = 1; row <= ROWS; ++row) {
      for (int column = 1; column <= COLUMNS; ++column) {
        if (console.cell(column, row) != BLANK) {
          found.push_back(std::to_string(column) + "," + std::to_string(row) + ":" +
                          static_cast<char>(console.cell(column, row).ch));
        }
      }
    }
    return found;
  }

  Console console;
};

TEST_F(ConsoleTest, StartsBlankWithTheCursorHome) {
  EXPECT_TRUE(non_blank().empty());
  EXPECT_EQ(console.cursor_column(), 1);
  EXPECT_EQ(console.cursor_row(), 1);
  EXPECT_EQ(console.bell_count(), 0);
  EXPECT_EQ(console.cells_written(), 0u);
}

struct MoveCase {
  int column, row;
  int expected_column, expected_row;
};
void PrintTo(const MoveCase& c, std::ostream* os) {
  *os << "move to " << c.column << "," << c.row;
}

class ConsoleMoveTest : public ConsoleTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(ConsoleMoveTest, CursorStaysOnTheScreen) {
  const MoveCase& c = GetParam();
  console.move_cursor(c.column, c.row);
  EXPECT_EQ(console.cursor_column(), c.expected_column);
  EXPECT_EQ(console.cursor_row(), c.expected_row);
}

INSTANTIATE_TEST_SUITE_P(Console, ConsoleMoveTest,
                         ::testing::Values(MoveCase{40, 12, 40, 12}, MoveCase{1, 1, 1, 1},
                                           MoveCase{80, 25, 80, 25}, MoveCase{0, 0, 1, 1},
                                           MoveCase{81, 26, 80, 25}, MoveCase{-5, 100, 1, 25},
                                           MoveCase{255, 3, 80, 3}));

// One teletype write from a starting position: where the cursor ends, which cells now hold
// which byte (every other cell must still be blank), how many cells were written and bells rung.
struct Placed {
  int column, row;
  char ch;
};

struct TeletypeCase {
  std::string name;
  int column, row;
  std::string bytes;
  int end_column, end_row;
  std::vector<Placed> cells;
  uint64_t writes;
  int bells;
};
void PrintTo(const TeletypeCase& c, std::ostream* os) {
  *os << c.name;
}

class ConsoleTeletypeTest : public ConsoleTest,
                            public ::testing::WithParamInterface<TeletypeCase> {};

TEST_P(ConsoleTeletypeTest, WriteMovesTheCursorAndFillsCells) {
  const TeletypeCase& c = GetParam();
  write_at(c.column, c.row, c.bytes);
  EXPECT_EQ(console.cursor_column(), c.end_column);
  EXPECT_EQ(console.cursor_row(), c.end_row);
  EXPECT_EQ(console.cells_written(), c.writes);
  EXPECT_EQ(console.bell_count(), c.bells);
  std::vector<std::string> expected;
  for (const Placed& p : c.cells) {
    EXPECT_EQ(console.cell(p.column, p.row), (Cell{static_cast<uint8_t>(p.ch), 7, 0}))
        << "at " << p.column << "," << p.row;
    expected.push_back(std::to_string(p.column) + "," + std::to_string(p.row) + ":" + p.ch);
  }
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> actual = non_blank();
  std::sort(actual.begin(), actual.end());
  EXPECT_EQ(actual, expected) << "cells changed that should not have";
}

INSTANTIATE_TEST_SUITE_P(
    Console, ConsoleTeletypeTest,
    ::testing::Values(
        TeletypeCase{"PrintableAdvances",
                     10,
                     5,
                     "abc",
                     13,
                     5,
                     {{10, 5, 'a'}, {11, 5, 'b'}, {12, 5, 'c'}},
                     3,
                     0},
        TeletypeCase{"WrapsAfterColumn80",
                     79,
                     5,
                     "abc",
                     2,
                     6,
                     {{79, 5, 'a'}, {80, 5, 'b'}, {1, 6, 'c'}},
                     3,
                     0},
        TeletypeCase{"Column80WrapsAtOnce", 80, 5, "x", 1, 6, {{80, 5, 'x'}}, 1, 0},
        TeletypeCase{
            "LineFeedMovesDownOnly", 10, 5, "a\nb", 12, 6, {{10, 5, 'a'}, {11, 6, 'b'}}, 2, 0},
        TeletypeCase{"CarriageReturnToColumn1",
                     10,
                     5,
                     "ab\rc",
                     2,
                     5,
                     {{10, 5, 'a'}, {11, 5, 'b'}, {1, 5, 'c'}},
                     3,
                     0},
        TeletypeCase{
            "CrLfStartsTheNextLine", 10, 5, "a\r\nb", 2, 6, {{10, 5, 'a'}, {1, 6, 'b'}}, 2, 0},
        TeletypeCase{
            "BackspaceOverwrites", 10, 5, "ab\bc", 12, 5, {{10, 5, 'a'}, {11, 5, 'c'}}, 3, 0},
        TeletypeCase{"BackspaceStopsAtColumn1", 2, 5, "\b\b\bz", 2, 5, {{1, 5, 'z'}}, 1, 0},
        TeletypeCase{"BackspaceDoesNotGoUp", 1, 5, "\b", 1, 5, {}, 0, 0},
        TeletypeCase{"BellIsCountedNotPrinted", 10, 5, "\a\a", 10, 5, {}, 0, 2},
        TeletypeCase{"BellBetweenText", 10, 5, "a\ab", 12, 5, {{10, 5, 'a'}, {11, 5, 'b'}}, 2, 1},
        TeletypeCase{"LineFeedOnRow24ReachesRow25", 7, 24, "\n", 7, 25, {}, 0, 0},
        TeletypeCase{"CodePageBytesArePrinted",
                     1,
                     1,
                     "\xB0\xDB\x01",
                     4,
                     1,
                     {{1, 1, '\xB0'}, {2, 1, '\xDB'}, {3, 1, '\x01'}},
                     3,
                     0}),
    [](const auto& case_info) { return case_info.param.name; });

TEST_F(ConsoleTest, ColoursApplyToEachCellAsWritten) {
  console.move_cursor(1, 3);
  for (uint8_t bg = 0; bg < 8; ++bg) {
    for (uint8_t fg = 0; fg < 16; ++fg) {
      console.set_foreground(fg);
      console.set_background(bg);
      console.write(std::string(1, static_cast<char>('A' + fg)));
    }
  }
  // Control bytes and cursor moves do not recolour anything.
  console.set_foreground(1);
  console.set_background(1);
  console.write("\r\n\b\a");
  for (int i = 0; i < 16 * 8; ++i) {
    const int column = 1 + i % COLUMNS;
    const int row = 3 + i / COLUMNS;
    const auto fg = static_cast<uint8_t>(i % 16);
    const auto bg = static_cast<uint8_t>(i / 16);
    EXPECT_EQ(console.cell(column, row), (Cell{static_cast<uint8_t>('A' + fg), fg, bg}))
        << "at " << column << "," << row;
  }
  EXPECT_EQ(console.cell(1, 1), BLANK);
  EXPECT_EQ(console.cell(COLUMNS, ROWS), BLANK);
}

// Fills rows 1-24 from (1,1) with distinct text, as a program printing 24 full lines would.
class ConsoleScrollTest : public ConsoleTest {
 protected:
  void SetUp() override {
    console.move_cursor(1, 1);
    for (int row = 1; row < ROWS; ++row)
      console.write(row_text(row));
  }
};

TEST_F(ConsoleScrollTest, TwentyFourFullRowsEndOnRow25WithoutScrolling) {
  EXPECT_EQ(console.cursor_column(), 1);
  EXPECT_EQ(console.cursor_row(), ROWS);
  for (int row = 1; row < ROWS; ++row)
    EXPECT_EQ(console.row_bytes(row), row_text(row)) << row;
  EXPECT_EQ(console.row_bytes(ROWS), std::string(COLUMNS, ' '));
}

TEST_F(ConsoleScrollTest, TheEightiethCharacterOfRow25ScrollsUpOneRow) {
  const std::string last = row_text(ROWS);
  console.write(std::string_view(last).substr(0, COLUMNS - 1));
  EXPECT_EQ(console.cursor_column(), COLUMNS);
  EXPECT_EQ(console.cursor_row(), ROWS);
  EXPECT_EQ(console.row_bytes(1), row_text(1)) << "scrolled before the last column was written";

  console.write(std::string_view(last).substr(COLUMNS - 1));
  EXPECT_EQ(console.cursor_column(), 1);
  EXPECT_EQ(console.cursor_row(), ROWS);
  for (int row = 1; row < ROWS; ++row) {
    EXPECT_EQ(console.row_bytes(row), row_text(row + 1)) << "row " << row;
  }
  EXPECT_EQ(console.row_bytes(ROWS), std::string(COLUMNS, ' '));
}

TEST_F(ConsoleScrollTest, LineFeedOnRow25ScrollsAndKeepsTheColumn) {
  console.move_cursor(33, ROWS);
  console.write("\n");
  EXPECT_EQ(console.cursor_column(), 33);
  EXPECT_EQ(console.cursor_row(), ROWS);
  for (int row = 1; row < ROWS - 1; ++row) {
    EXPECT_EQ(console.row_bytes(row), row_text(row + 1)) << "row " << row;
  }
  EXPECT_EQ(console.row_bytes(ROWS - 1), std::string(COLUMNS, ' ')) << "the old row 25";
  EXPECT_EQ(console.row_bytes(ROWS), std::string(COLUMNS, ' '));
}

TEST_F(ConsoleTest, ScrollingCarriesColoursWithTheText) {
  console.set_foreground(14);
  console.set_background(4);
  write_at(5, 2, "Y");
  console.set_foreground(7);
  console.set_background(0);
  write_at(1, ROWS, "\n");
  EXPECT_EQ(console.cell(5, 1), (Cell{'Y', 14, 4}));
  EXPECT_EQ(console.cell(5, 2), BLANK);
}

TEST_F(ConsoleTest, StandardOutputEndsLinesWithCarriageReturnAndLineFeed) {
  console.move_cursor(5, 2);
  console.write_stdout("ab\ncd\r\nef");
  EXPECT_EQ(console.row_bytes(2).substr(4, 2), "ab");
  EXPECT_EQ(console.row_bytes(3).substr(0, 3), "cd ");
  EXPECT_EQ(console.row_bytes(4).substr(0, 3), "ef ");
  EXPECT_EQ(console.cursor_column(), 3);
  EXPECT_EQ(console.cursor_row(), 4);
  EXPECT_EQ(console.cells_written(), 6u);
}

TEST_F(ConsoleTest, RedirectedStandardOutputLeavesTheScreenAlone) {
  std::string sink;
  console.redirect_stdout([&](std::string_view bytes) { sink.append(bytes); });
  console.move_cursor(5, 2);
  console.write_stdout("ab\ncd");
  console.write_stdout("\n");
  EXPECT_EQ(sink, "ab\ncd\n");
  EXPECT_TRUE(non_blank().empty());
  EXPECT_EQ(console.cursor_column(), 5);
  EXPECT_EQ(console.cursor_row(), 2);
  console.write("x");  // the console itself still works
  EXPECT_EQ(console.cell(5, 2).ch, 'x');
}

}  // namespace
