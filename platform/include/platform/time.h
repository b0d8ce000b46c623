// Time: a busy-wait and the calendar clock.
#pragma once

#include <stdint.h>

// Waits at least `ms` milliseconds.
void delay_ms(uint16_t ms);

// Calendar time in whole seconds. Only differences of two readings mean anything, and the
// clock may be set back between two readings.
int32_t clock_seconds();
