#include "screen/screen.h"

#include "hw/kbc.h"
#include "hw/pic.h"
#include "platform/bios.h"
#include "platform/console.h"

namespace {

constexpr uint8_t CLEARED_ROWS = 24;  // row 25 is left alone
constexpr uint8_t MAIN_SCREEN_ROWS = 14;
constexpr uint8_t USAGE_SCREEN_ROWS = 10;

size_t text_length(const char* text) {
  size_t length = 0;
  while (text[length] != '\0')
    ++length;
  return length;
}

void print_row(const char row[TEMPLATE_WIDTH]) {
  console_write(row, TEMPLATE_WIDTH);
}

void print_blanks(uint8_t count) {
  char blanks[TEMPLATE_WIDTH];
  for (uint8_t i = 0; i < count && i < TEMPLATE_WIDTH; ++i)
    blanks[i] = ' ';
  console_write(blanks, count < TEMPLATE_WIDTH ? count : TEMPLATE_WIDTH);
}

}  // namespace

void set_text_colour(uint8_t colour) {
  console_set_foreground(colour);
}
void set_text_background(uint8_t colour) {
  console_set_background(colour);
}
void move_to(uint8_t column, uint8_t row) {
  console_move_cursor(column, row);
}
void print_text(const char* text) {
  console_write(text, text_length(text));
}

void print_formatted(const char* format, const FormatArg* args, uint8_t count) {
  char text[SHOW_BUFFER_SIZE];
  const size_t length = format_text(text, sizeof text, format, args, count);
  console_write(text, length);
}

void clear_screen() {
  set_text_colour(COLOUR_LIGHT_GREY);
  set_text_background(COLOUR_BLACK);
  for (uint8_t row = 1; row <= CLEARED_ROWS; ++row) {
    move_to(1, row);
    print_blanks(TEMPLATE_WIDTH);
  }
}

void draw_main_screen(const Screen& screen, MainPage page) {
  set_text_background(COLOUR_BLUE);
  set_text_colour(COLOUR_WHITE);
  move_to(1, 1);
  char row[TEMPLATE_WIDTH];
  for (uint8_t number = 1; number <= MAIN_SCREEN_ROWS; ++number) {
    main_screen_row(page, number, row);
    print_row(row);
  }
  set_text_colour(COLOUR_LIGHT_CYAN);
  move_to(POS_BANNER.column, POS_BANNER.row);
  print_text(screen.banner);
}

void draw_usage_screen() {
  set_text_background(COLOUR_BLUE);
  set_text_colour(COLOUR_LIGHT_GREY);
  move_to(1, 1);
  char row[TEMPLATE_WIDTH];
  for (uint8_t number = 1; number <= USAGE_SCREEN_ROWS; ++number) {
    usage_screen_row(number, row);
    print_row(row);
  }
  print_text("\n");
}

void reset_progress_row() {
  char row[TEMPLATE_WIDTH];
  progress_row_template(row);
  move_to(POS_PROGRESS_ROW.column, POS_PROGRESS_ROW.row);
  print_row(row);
}

void wipe_status() {
  move_to(POS_STATUS.column, POS_STATUS.row);
  print_blanks(STATUS_WIPE_WIDTH);
}

void trace_at(const Screen& screen, uint8_t column, uint8_t row, const char* text) {
  if (screen.trace_flag) show_trace_text(screen, column, row, text);
}

void show_trace_text(const Screen& screen, uint8_t column, uint8_t row, const char* text) {
  show_at(column, row, screen.trace_format == TraceFormat::WithBlanks ? "%s   " : "%s", text);
}

void restore_keyboard_and_screen() {
  kbc_enable_keyboard();
  pic_unmask_keyboard();
  set_text_colour(COLOUR_LIGHT_GREY);
  set_text_background(COLOUR_BLACK);
  bios_set_cursor(CURSOR_NORMAL);
}

bool ask_continue(const Screen& screen, const char* prompt) {
  show_at(POS_STATUS.column, POS_STATUS.row, "%s", prompt);
  pic_unmask_keyboard();
  const uint8_t key = bios_read_key();
  if (key == SCAN_Y) {
    move_to(POS_STATUS.column, POS_STATUS.row);
    print_blanks(STATUS_BLANK_WIDTH);
    pic_mask_keyboard();
    return true;
  }
  if (screen.prompt_no == PromptNo::MaskAgain) pic_mask_keyboard();
  return false;
}
