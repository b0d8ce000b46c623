// The arithmetic of the UEFI clock, worked out without the firmware: the time-stamp counter's
// rate from timed windows, and clock_seconds from the real-time clock at start and the counter.
#pragma once

#include <stdint.h>

namespace uefi {

// The counter is timed over several short Stalls rather than one long one (see
// ticks_per_second); together they take as long as the single 20 ms window they replace.
constexpr uint32_t CLOCK_WINDOW_COUNT = 5;
constexpr uint32_t CLOCK_WINDOW_US = 4000;

// The fields of the firmware's EFI_TIME that the clock is given.
struct RtcTime {
  uint16_t year;
  uint8_t month;
  uint8_t day;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
};

// The counter's ticks per second from `count` windows of `window_us` microseconds each: the
// shortest window counts, windows of no ticks do not; 0 when no window counts.
uint64_t ticks_per_second(const uint64_t* window_ticks, uint32_t count, uint32_t window_us);

// clock_seconds at start: the real-time clock's time of day in seconds (0 to 86399), or 0 when
// the time of day is not a valid one. The date is not used (see clock_math.cpp).
int32_t clock_start_seconds(const RtcTime& time);

// clock_seconds after `ticks` of the counter since start: the start value plus the whole
// seconds counted, held at INT32_MAX instead of passing it. With no rate it stays at the start.
int32_t clock_seconds_after(int32_t start_seconds, uint64_t ticks, uint64_t ticks_per_second);

}  // namespace uefi
