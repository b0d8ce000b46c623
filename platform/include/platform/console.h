// The 80x25 colour text console (code page 437) and standard output.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint8_t CONSOLE_COLUMNS = 80;
constexpr uint8_t CONSOLE_ROWS = 25;

// Positions are 1-based: column 1-80, row 1-25.
void console_move_cursor(uint8_t column, uint8_t row);
void console_cursor_position(uint8_t* column, uint8_t* row);
void console_set_foreground(uint8_t colour);  // 0-15
void console_set_background(uint8_t colour);  // 0-7

// Writes code page 437 bytes at the cursor in the current colours. Control bytes act as on a
// teletype: 0x0A line feed (down only), 0x0D carriage return, 0x08 backspace, 0x07 bell.
void console_write(const char* bytes, size_t count);

// Standard output (the help text): a stream of its own, which the machine may show on the
// console with DOS newlines or send elsewhere.
void stdout_write(const char* bytes, size_t count);
