// The virtual screen drawn live on the user's terminal while a program runs: only changed cells
// are written, so nothing flickers; the terminal is given back on exit and on Ctrl-C.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "sim/machine.h"

namespace ecsim {

class LiveView {
 public:
  // With `realtime`, virtual time is paced to the wall clock, so waits and the progress bar run
  // as on a real machine. The machine must outlive the view.
  LiveView(sim::Machine& machine, bool realtime);
  ~LiveView();
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  // Brings the terminal up to date with the virtual screen.
  void draw();
  // Last frame, then the terminal's own cursor below the screen.
  void finish();

 private:
  static constexpr uint64_t TICK_US = 10'000;  // virtual time between two looks at the screen

  void tick();
  void schedule_tick();

  sim::Machine& machine_;
  bool realtime_;
  // The next look at the screen, cancelled when the view finishes or goes: the clock may run on
  // without it.
  sim::VirtualClock::EventId next_tick_ = sim::VirtualClock::NO_EVENT;
  bool drawn_once_ = false;
  std::array<sim::Cell, sim::Console::COLUMNS * sim::Console::ROWS> shown_{};
  std::chrono::steady_clock::time_point wall_start_;
  uint64_t virtual_start_us_;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace ecsim
