// Drawing the screens, positioned and traced output, and the Y/N prompt. What differs between
// the two programs is held in a Screen record that each program fills in.
#pragma once

#include <stdint.h>

#include "screen/format.h"
#include "screen/layout.h"
#include "screen/templates.h"

// How trace_at prints: the main EC tool follows the text with three blanks.
enum class TraceFormat : uint8_t { WithBlanks, Plain };
// What the prompt does with the keyboard interrupt after an answer other than Y: the main EC
// tool ends the run (and unmasks anyway), the second EC tool goes on with its checks.
enum class PromptNo : uint8_t { LeaveUnmasked, MaskAgain };

struct Screen {
  const char* banner;  // 75 characters, over columns 4-78 of row 2
  TraceFormat trace_format;
  bool trace_flag;
  PromptNo prompt_no;
};

constexpr uint16_t SHOW_BUFFER_SIZE = 256;
constexpr uint8_t STATUS_BLANK_WIDTH = 71;  // what a Y answer wipes
constexpr uint8_t STATUS_WIPE_WIDTH = 20;   // what wipe_status blanks

void set_text_colour(uint8_t colour);
void set_text_background(uint8_t colour);
void move_to(uint8_t column, uint8_t row);
void print_text(const char* text);
void print_formatted(const char* format, const FormatArg* args, uint8_t count);

// Rows 1-24 blank, grey on black; leaves the cursor at column 1 of row 25.
void clear_screen();
void draw_main_screen(const Screen& screen, MainPage page);
// Leaves grey on blue and the cursor at column 1 of row 12.
void draw_usage_screen();
// Moves the progress row back to its empty template.
void reset_progress_row();
// Blanks the first STATUS_WIPE_WIDTH columns of the status line in the current colours.
void wipe_status();

// Moves to (column, row) and prints the formatted text in the current colours, clearing nothing.
template <typename... Args>
void show_at(uint8_t column, uint8_t row, const char* format, Args... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
  move_to(column, row);
  print_formatted(format, list, sizeof...(Args));
}

// Prints the text at (column, row) while the screen's trace flag is on; nothing otherwise.
void trace_at(const Screen& screen, uint8_t column, uint8_t row, const char* text);
// Prints the text at (column, row) in the screen's trace format, whatever its trace flag.
void show_trace_text(const Screen& screen, uint8_t column, uint8_t row, const char* text);

// How every run past the first screen leaves the machine: the keyboard told to scan (0xF4),
// IRQ1 unmasked, grey on black, the normal cursor.
void restore_keyboard_and_screen();

// Asks the question on the status line and waits for one key with the keyboard interrupt
// unmasked. Yes only for the Y key (either case), which also wipes the line.
bool ask_continue(const Screen& screen, const char* prompt);
