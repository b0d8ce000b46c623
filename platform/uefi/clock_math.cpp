#include "platform/uefi/clock_math.h"

namespace uefi {
namespace {

constexpr uint64_t MICROSECONDS_PER_SECOND = 1000000;

}  // namespace

// A Stall returns no earlier than asked, but it may return late: the virtual CPU was
// descheduled, or a system-management interrupt took the processor. Lateness only ever
// lengthens a window, never shortens it, so the window with the fewest ticks is the least
// disturbed one, and one bad moment among the windows costs nothing. (A mean or a single long
// window takes the lateness in and overestimates the rate: every later second is long.)
uint64_t ticks_per_second(const uint64_t* window_ticks, uint32_t count, uint32_t window_us) {
  if (window_us == 0) return 0;
  uint64_t shortest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t ticks = window_ticks[i];
    if (ticks != 0 && (shortest == 0 || ticks < shortest)) shortest = ticks;
  }
  // Split so that no product passes 64 bits; a rate beyond them is held at the largest.
  if (shortest / window_us >= UINT64_MAX / MICROSECONDS_PER_SECOND) return UINT64_MAX;
  return shortest / window_us * MICROSECONDS_PER_SECOND +
         shortest % window_us * MICROSECONDS_PER_SECOND / window_us;
}

// The time-out that reads the clock uses only differences of it, so its epoch may be any fixed
// moment: it is the midnight that began the day the program started. The value starts below
// 86 400 and stays inside int32_t for 68 years of running, whatever year the real-time clock
// says, so a date past 2038-01-19 or a corrupt year can neither overflow nor matter. Midnight
// during the run does not set the clock back, since the counter carries it on.
int32_t clock_start_seconds(const RtcTime& time) {
  if (time.hour > 23 || time.minute > 59 || time.second > 59) return 0;
  return time.hour * 3600 + time.minute * 60 + time.second;
}

int32_t clock_seconds_after(int32_t start_seconds, uint64_t ticks, uint64_t ticks_per_second) {
  if (ticks_per_second == 0 || start_seconds < 0) return start_seconds;
  const uint64_t seconds = ticks / ticks_per_second;
  const auto room = static_cast<uint64_t>(INT32_MAX - start_seconds);
  return seconds >= room ? INT32_MAX : start_seconds + static_cast<int32_t>(seconds);
}

}  // namespace uefi
