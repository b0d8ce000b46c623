// A run without the live view that goes on for long shows how far it is on the standard error
// (when that is a terminal): one line, rewritten every few seconds of host time, with the
// virtual time and what the ECs are doing. It is wiped when the run ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "sim/machine.h"

namespace ecsim {

// "ecsim: 162.0 s virtual time; EC1 flash mode, 3 erases, 131072 data bytes; EC2 normal mode"
std::string progress_text(sim::Machine& machine);

class ProgressLine {
 public:
  // The machine must outlive the object. Its looks at the clock end with finish() or with the
  // object, whichever comes first; the clock may run on without it.
  explicit ProgressLine(sim::Machine& machine);
  ~ProgressLine() { finish(); }

  // No more lines; the last one wiped.
  void finish();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

 private:
  static constexpr uint64_t TICK_US = 100'000;  // virtual time between two looks at the clock
  static constexpr auto EVERY = std::chrono::seconds(2);

  void tick();
  void schedule_tick();

  sim::Machine& machine_;
  sim::VirtualClock::EventId next_tick_ = sim::VirtualClock::NO_EVENT;
  bool shown_ = false;
  std::chrono::steady_clock::time_point next_;
};

}  // namespace ecsim
