/*
 * Checks the UEFI backend's clock arithmetic. ticks_per_second turns calibration windows (counter
 * ticks measured over a fixed number of microseconds) into a counter rate. clock_start_seconds
 * turns a real-time-clock reading into a second of the day, and clock_seconds_after advances that
 * second by counted ticks at a rate. The tests build window measurements for known rates, with one
 * window stretched as if its stall had returned late. They check each function alone, then all
 * three chained as a timed write's wait uses them.
 */
#include "platform/uefi/clock_math.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "hw/ec_channel.h"

namespace {

using uefi::CLOCK_WINDOW_COUNT;
using uefi::CLOCK_WINDOW_US;
using uefi::RtcTime;

constexpr uint64_t US_PER_S = 1000000;

// Counter rates of real processors, in whole ticks per microsecond.
constexpr uint64_t RATES[] = {1000000000, 2904000000, 3700000000};

// The ticks a processor of `rate` counts in `us` microseconds.
uint64_t ticks_in(uint64_t rate, uint64_t us) {
  // Dividing first keeps the product small: 2904000000 over 1500 us gives 2904 * 1500 = 4356000
  // ticks. The result is exact because each rate in RATES is a whole multiple of US_PER_S.
  return rate / US_PER_S * us;
}

// Calibration windows as time_start measures them, the one at `late` taking `factor` times as
// long (a Stall that returned late).
struct Windows {
  uint64_t ticks[CLOCK_WINDOW_COUNT];
};
Windows windows(uint64_t rate, uint32_t late, uint64_t factor) {
  Windows result{};
  for (uint32_t i = 0; i < CLOCK_WINDOW_COUNT; ++i)
    result.ticks[i] = ticks_in(rate, CLOCK_WINDOW_US) * (i == late ? factor : 1);
  return result;
}

// The rate ticks_per_second derives when window `late` ran three times as long as the others.
uint64_t calibrated_rate(uint64_t rate, uint32_t late) {
  const Windows measured = windows(rate, late, 3);
  return uefi::ticks_per_second(measured.ticks, CLOCK_WINDOW_COUNT, CLOCK_WINDOW_US);
}

// For every rate and every position of the late window, calibration must give back the true rate.
TEST(TicksPerSecond, AWindowThreeTimesTooLongDoesNotChangeTheRate) {
  for (const uint64_t rate : RATES) {
    for (uint32_t late = 0; late < CLOCK_WINDOW_COUNT; ++late) {
      SCOPED_TRACE(testing::Message() << "rate " << rate << ", late window " << late);
      EXPECT_EQ(calibrated_rate(rate, late), rate);
    }
  }
}

// Read together, the cases expect the rate of the shortest non-empty window. {0, 8000, 9000} over
// 4000 us gives 8000 * 1000000 / 4000 = 2000000, and {huge, 1, 2} over 1000000 us gives 1.
// All-empty windows or a window length of 0 give 0, and a rate that does not fit in 64 bits is
// held at UINT64_MAX.
TEST(TicksPerSecond, IgnoresEmptyWindowsAndHoldsAnImpossibleRateAtTheLargest) {
  struct Case {
    uint64_t ticks[3];
    uint32_t window_us;
    uint64_t rate;
  };
  const Case cases[] = {
      {{0, 0, 0}, 4000, 0},
      {{0, 8000, 9000}, 4000, 2000000},
      {{12000, 0, 12001}, 4000, 3000000},
      {{4001, 4001, 4001}, 4000, 1000250},
      {{5000, 5000, 5000}, 0, 0},
      {{UINT64_MAX, UINT64_MAX, UINT64_MAX}, 4000, UINT64_MAX},
      {{UINT64_MAX, UINT64_MAX, UINT64_MAX}, 1, UINT64_MAX},
      {{18446744073708999999u, 1, 2}, 1000000, 1},
      {{18446744073708999999u, 0, 0}, 1000000, 18446744073708999999u},  // the largest rate
      {{18446725626965926289u, 0, 0}, 999999, UINT64_MAX},  // beyond it, by its remainder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ticks[0] << " " << c.ticks[1] << " " << c.ticks[2]
                                    << " ticks in " << c.window_us << " us");
    EXPECT_EQ(uefi::ticks_per_second(c.ticks, 3, c.window_us), c.rate);
  }
}

// Chains calibration (window 2 late) with counting from noon. The clock must advance by whole
// seconds only, so up to 999999 us past a full second still counts as that second.
TEST(ClockSecondsAfter, HoursOfCountingStayWithinASecondOfRealTime) {
  constexpr uint64_t DURATIONS_S[] = {1, 15, 60, 10 * 60, 60 * 60, 24 * 60 * 60};
  constexpr uint64_t FRACTIONS_US[] = {0, 1, 500000, 999999};
  constexpr int32_t START = 12 * 3600;
  for (const uint64_t rate : RATES) {
    const uint64_t counted_rate = calibrated_rate(rate, 2);
    for (const uint64_t duration : DURATIONS_S) {
      for (const uint64_t fraction : FRACTIONS_US) {
        SCOPED_TRACE(testing::Message()
                     << "rate " << rate << ", " << duration << " s + " << fraction << " us");
        // Real elapsed ticks at the true rate, not the calibrated one, so any calibration error
        // shows up as a wrong second.
        const uint64_t ticks = ticks_in(rate, duration * US_PER_S + fraction);
        const int32_t clock = uefi::clock_seconds_after(START, ticks, counted_rate);
        EXPECT_EQ(clock - START, static_cast<int32_t>(duration));
      }
    }
  }
}

// The sum is held at INT32_MAX: 86399 plus INT32_MAX - 86399 ticks at 1 per second just reaches
// it, and one tick fewer gives INT32_MAX - 1. Part seconds are dropped, so 999999999 ticks at
// 1000000000 per second add nothing. A rate of 0 leaves the start unchanged.
TEST(ClockSecondsAfter, HoldsAtInt32MaxAndStandsWithoutARate) {
  struct Case {
    int32_t start;
    uint64_t ticks;
    uint64_t rate;
    int32_t clock;
  };
  const Case cases[] = {
      {0, UINT64_MAX, 1000000000, INT32_MAX},  // the counter's whole range: 584 years
      {86399, UINT64_MAX, 1, INT32_MAX},
      {86399, uint64_t{INT32_MAX - 86399}, 1, INT32_MAX},
      {86399, uint64_t{INT32_MAX - 86400}, 1, INT32_MAX - 1},
      {INT32_MAX, 5, 1, INT32_MAX},
      {100, 0, 1000000000, 100},
      {100, 999999999, 1000000000, 100},
      {100, 1000000000, 1000000000, 101},
      {100, UINT64_MAX, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " + " << c.ticks << " ticks at " << c.rate);
    EXPECT_EQ(uefi::clock_seconds_after(c.start, c.ticks, c.rate), c.clock);
  }
}

// Only hour, minute and second count; the date is ignored even when out of range. An hour above
// 23, or a minute or second above 59, makes the whole reading 0.
TEST(ClockStartSeconds, IsTheTimeOfDayWhateverTheYear) {
  struct Case {
    RtcTime time;
    int32_t seconds;
  };
  const Case cases[] = {
      {{1970, 1, 1, 0, 0, 0}, 0},
      {{2038, 1, 19, 3, 14, 7}, 3 * 3600 + 14 * 60 + 7},  // the last second of a 32-bit time_t
      {{2038, 1, 19, 3, 14, 8}, 3 * 3600 + 14 * 60 + 8},
      {{2038, 1, 20, 0, 0, 0}, 0},
      {{2100, 3, 1, 23, 59, 59}, 86399},
      {{2400, 2, 29, 12, 0, 0}, 12 * 3600},
      {{0, 1, 1, 1, 2, 3}, 3723},  // a corrupt year
      {{9999, 12, 31, 23, 59, 59}, 86399},
      {{65535, 255, 255, 6, 30, 0}, 6 * 3600 + 30 * 60},
      {{2026, 0, 0, 6, 30, 0}, 6 * 3600 + 30 * 60},
      {{2026, 5, 1, 24, 0, 0}, 0},  // a time of day that is none: the clock counts from 0
      {{2026, 5, 1, 12, 60, 0}, 0},
      {{2026, 5, 1, 12, 0, 60}, 0},
      {{2026, 5, 1, 255, 255, 255}, 0},
  };
  for (const Case& c : cases) {
    const RtcTime& t = c.time;
    SCOPED_TRACE(testing::Message() << t.year << "-" << +t.month << "-" << +t.day << " " << +t.hour
                                    << ":" << +t.minute << ":" << +t.second);
    EXPECT_EQ(uefi::clock_start_seconds(t), c.seconds);
  }
}

// The timed write's wait (ec_send_data_timed) with the clock: it gives up once the clock is more
// than EC_TIMED_LIMIT_S past its first reading. Real time runs in steps of 1 ms.
TEST(TimedWrite, AFifteenSecondTimeOutEndsBetween15And16Seconds) {
  // From 23:59:50 the wait crosses midnight. The test passes only if the clock keeps counting past
  // 86399 instead of going back to 0.
  constexpr RtcTime STARTS[] = {{2026, 12, 13, 0, 0, 0},
                                {2026, 12, 31, 23, 59, 50},  // midnight during the wait
                                {2038, 1, 19, 3, 14, 0},
                                {9999, 1, 1, 12, 0, 0}};
  constexpr uint64_t WAIT_FROM_US[] = {0, 250000, 999000, 7654000};
  ASSERT_EQ(EC_TIMED_LIMIT_S, 15);
  for (const uint64_t rate : RATES) {
    for (uint32_t late = 0; late < CLOCK_WINDOW_COUNT; late += 2) {
      const uint64_t counted_rate = calibrated_rate(rate, late);
      for (const RtcTime& start_time : STARTS) {
        const int32_t at_start = uefi::clock_start_seconds(start_time);
        const auto clock = [&](uint64_t us) {
          return uefi::clock_seconds_after(at_start, ticks_in(rate, us), counted_rate);
        };
        for (const uint64_t from : WAIT_FROM_US) {
          SCOPED_TRACE(testing::Message() << "rate " << rate << ", late window " << late
                                          << ", start " << +start_time.hour << ":"
                                          << +start_time.minute << ", wait from " << from << " us");
          const int32_t first = clock(from);
          uint64_t now = from;
          // Steps real time by 1 ms until the clock is at least 16 seconds past its first reading;
          // the 60-second bound stops the loop if it never gets there. From 999000 us, second 16
          // comes at 16000000 us, 15001000 us later; from 0 it comes exactly 16000000 us later,
          // the upper bound.
          while (clock(now) - first <= EC_TIMED_LIMIT_S && now - from < 60 * US_PER_S)
            now += 1000;
          EXPECT_GT(now - from, 15 * US_PER_S);
          EXPECT_LE(now - from, 16 * US_PER_S);
        }
      }
    }
  }
}

}  // namespace
