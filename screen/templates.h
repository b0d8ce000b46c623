// The whole-row templates of the main screen and the usage box: each row is exactly 80
// characters of code page 437 with no line end, so printing them one after another from
// column 1 fills the screen row by row.
#pragma once

#include <stdint.h>

constexpr uint8_t TEMPLATE_WIDTH = 80;

enum class MainPage : uint8_t { Logo = 0, Info = 1 };

// Rows 1-14 of the main screen for the page (rows 1-3 and 10-14 are shared).
void main_screen_row(MainPage page, uint8_t row, char out[TEMPLATE_WIDTH]);
// Rows 1-10 of the usage box.
void usage_screen_row(uint8_t row, char out[TEMPLATE_WIDTH]);
// Row 11 of the main screen: the empty progress row, also used to reset it.
void progress_row_template(char out[TEMPLATE_WIDTH]);
// Row 2 as the template holds it, before the running program's banner is printed over it.
extern const char MAIN_SCREEN_TEMPLATE_TITLE[];
