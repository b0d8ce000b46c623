// The progress meter in row 11: a cell of code page 437 full block every so many bytes, never
// one per byte. Where the cells stand and when one is due; the colour is the caller's.
#pragma once

#include <stdint.h>

// How often a stretch of bytes draws a cell.
struct MeterRule {
  uint16_t cells;        // the base is spread over this many cells; 0: the period is `extra`
  uint16_t extra;        // bytes added to base / cells
  bool first_byte_cell;  // the stretch starts with a cell on its first byte
};

struct ProgressMeter {
  uint32_t period;   // bytes per cell
  uint32_t counter;  // bytes since the last cell
  uint8_t column;    // where the next cell goes, 4-77
};

// The next cell goes to the row's first column.
void start_meter_row(ProgressMeter* meter);
// Starts counting a stretch of bytes by the rule, `base` being what the rule spreads.
void start_meter_stretch(ProgressMeter* meter, const MeterRule& rule, uint32_t base);
// Counts one byte; true when a cell is due. Inline: the byte loops call it for every byte.
inline bool meter_cell_due(ProgressMeter* meter) {
  if (++meter->counter < meter->period) return false;
  meter->counter = 0;
  return true;
}
// Draws one cell in the current colours and moves on; cells past the row's end stay at column 77.
void draw_meter_cell(ProgressMeter* meter);
