#include "sim/console.h"

#include <algorithm>

namespace sim {

void Console::move_cursor(int column, int row) {
  column_ = std::clamp(column, 1, COLUMNS);
  row_ = std::clamp(row, 1, ROWS);
}

void Console::write(std::string_view bytes) {
  for (char c : bytes) {
    const auto ch = static_cast<uint8_t>(c);
    switch (ch) {
      case 0x07:
        ++bells_;
        break;
      case 0x08:
        if (column_ > 1) --column_;
        break;
      case 0x0A:
        line_feed();
        break;
      case 0x0D:
        column_ = 1;
        break;
      default:
        put(ch);
        break;
    }
  }
}

void Console::write_stdout(std::string_view bytes) {
  if (stdout_sink_) {
    stdout_sink_(bytes);
    return;
  }
  for (char c : bytes) {
    if (c == '\n') write("\r");
    write(std::string_view(&c, 1));
  }
}

std::string Console::row_bytes(int row) const {
  std::string text(COLUMNS, ' ');
  for (int column = 1; column <= COLUMNS; ++column) {
    text[static_cast<size_t>(column - 1)] = static_cast<char>(cell(column, row).ch);
  }
  return text;
}

void Console::put(uint8_t ch) {
  cells_[index(column_, row_)] = Cell{.ch = ch, .fg = fg_, .bg = bg_};
  ++cells_written_;
  if (++column_ > COLUMNS) {
    column_ = 1;
    line_feed();
  }
}

void Console::line_feed() {
  if (++row_ > ROWS) {
    row_ = ROWS;
    scroll_up();
  }
}

void Console::scroll_up() {
  std::copy(cells_.begin() + COLUMNS, cells_.end(), cells_.begin());
  std::fill(cells_.end() - COLUMNS, cells_.end(), Cell{' ', 7, bg_});
}

}  // namespace sim
