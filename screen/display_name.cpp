#include "screen/display_name.h"

void display_copy(const char* text, bool file_name_only, char out[DISPLAY_NAME_MAX + 1]) {
  const char* start = text;
  if (file_name_only) {
    for (const char* p = text; *p != '\0'; ++p) {
      if (*p == '\\' || *p == '/' || *p == ':') start = p + 1;
    }
    if (*start == '\0') start = text;  // a name ending in a separator: show what was typed
  }
  uint8_t length = 0;
  while (length < DISPLAY_NAME_MAX && start[length] != '\0') {
    out[length] = start[length];
    ++length;
  }
  out[length] = '\0';
}
