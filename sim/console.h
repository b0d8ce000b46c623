// The 80x25 colour text screen as a teletype writes to it, and the cursor shape the BIOS sets.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace sim {

struct Cell {
  uint8_t ch = ' ';  // code page 437
  uint8_t fg = 7;    // 0-15
  uint8_t bg = 0;    // 0-7
  bool operator==(const Cell&) const = default;
};

class Console {
 public:
  static constexpr int COLUMNS = 80;
  static constexpr int ROWS = 25;

  // Positions are 1-based. A position off the screen is clamped onto it.
  void move_cursor(int column, int row);
  int cursor_column() const { return column_; }
  int cursor_row() const { return row_; }

  void set_foreground(uint8_t colour) { fg_ = colour & 0x0F; }
  void set_background(uint8_t colour) { bg_ = colour & 0x07; }
  uint8_t foreground() const { return fg_; }
  uint8_t background() const { return bg_; }

  // Teletype output: printable bytes advance and wrap after column 80; 0x0A moves down only,
  // 0x0D to column 1, 0x08 one column left (not past column 1), 0x07 rings the bell. Passing
  // row 25 scrolls the screen up one row.
  void write(std::string_view bytes);

  // Standard output: on the console with DOS newlines (LF becomes CR LF) unless redirected.
  void write_stdout(std::string_view bytes);
  void redirect_stdout(std::function<void(std::string_view)> sink) {
    stdout_sink_ = std::move(sink);
  }

  // Cursor shape as set through the BIOS video service (start line bit 5 hides the cursor).
  void set_cursor_shape(uint8_t start_line, uint8_t end_line) {
    cursor_start_ = start_line;
    cursor_end_ = end_line;
  }
  uint8_t cursor_start_line() const { return cursor_start_; }
  uint8_t cursor_end_line() const { return cursor_end_; }
  bool cursor_visible() const { return (cursor_start_ & 0x20) == 0; }

  const Cell& cell(int column, int row) const { return cells_[index(column, row)]; }
  // The 80 code page 437 bytes of a row.
  std::string row_bytes(int row) const;
  int bell_count() const { return bells_; }
  // Counts every character cell written, for measuring how much a program draws.
  uint64_t cells_written() const { return cells_written_; }

 private:
  static size_t index(int column, int row) {
    return static_cast<size_t>((row - 1) * COLUMNS + (column - 1));
  }
  void put(uint8_t ch);
  void line_feed();
  void scroll_up();

  std::array<Cell, COLUMNS * ROWS> cells_{};
  int column_ = 1;
  int row_ = 1;
  uint8_t fg_ = 7;
  uint8_t bg_ = 0;
  uint8_t cursor_start_ = 0x0B;
  uint8_t cursor_end_ = 0x0C;
  int bells_ = 0;
  uint64_t cells_written_ = 0;
  std::function<void(std::string_view)> stdout_sink_;
};

}  // namespace sim
