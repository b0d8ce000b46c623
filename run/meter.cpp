#include "run/meter.h"

#include "screen/layout.h"
#include "screen/screen.h"

void start_meter_row(ProgressMeter* meter) {
  meter->column = PROGRESS_FIRST_COLUMN;
}

void start_meter_stretch(ProgressMeter* meter, const MeterRule& rule, uint32_t base) {
  meter->period = (rule.cells == 0 ? 0 : base / rule.cells) + rule.extra;
  meter->counter = rule.first_byte_cell ? meter->period - 1 : 0;
}

void draw_meter_cell(ProgressMeter* meter) {
  constexpr char CELL[] = {CP437_FULL_BLOCK, '\0'};
  move_to(meter->column, PROGRESS_ROW);
  print_text(CELL);
  if (meter->column < PROGRESS_LAST_COLUMN) ++meter->column;
}
