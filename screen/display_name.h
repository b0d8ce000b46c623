// What the screen shows of a name that may be longer than its field.
#pragma once

#include <stdint.h>

constexpr uint8_t DISPLAY_NAME_MAX = 15;

// At most the first 15 characters of `text`, and for a file only its name without drive or
// directories. The name itself is used whole wherever it is acted on.
void display_copy(const char* text, bool file_name_only, char out[DISPLAY_NAME_MAX + 1]);
