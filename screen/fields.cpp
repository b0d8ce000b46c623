#include "screen/fields.h"

#include <stdint.h>

#include "screen/screen.h"

void show_ec_version(const char* version) {
  const auto first = static_cast<uint8_t>(version[0]);
  if (first == 0x00 || first == 0xFF) return;
  const bool dotted = version[1] != '\0' && version[2] == '.';
  show_at(POS_EC_VERSION.column, POS_EC_VERSION.row, dotted ? "1.%s" : "1.00.%s", version);
}
