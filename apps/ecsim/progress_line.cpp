#include "apps/ecsim/progress_line.h"

#include <cstdio>
#include <iostream>

namespace ecsim {

namespace {

std::string ec_state(const sim::Ec& ec) {
  std::string text = std::string(ec.config().name) +
                     (ec.mode() == sim::Ec::Mode::Flash ? " flash mode" : " normal mode");
  if (ec.erase_count() != 0) {
    text +=
        ", " + std::to_string(ec.erase_count()) + (ec.erase_count() == 1 ? " erase" : " erases");
  }
  if (ec.flash_data_bytes() != 0) {
    text += ", " + std::to_string(ec.flash_data_bytes()) +
            (ec.flash_data_bytes() == 1 ? " data byte" : " data bytes");
  }
  return text;
}

}  // namespace

std::string progress_text(sim::Machine& machine) {
  char time[48];
  std::snprintf(time, sizeof time, "%.1f s virtual time",
                static_cast<double>(machine.clock().now_us()) / 1e6);
  return std::string("ecsim: ") + time + "; " + ec_state(machine.ec1()) + "; " +
         ec_state(machine.ec2());
}

ProgressLine::ProgressLine(sim::Machine& machine)
    : machine_(machine), next_(std::chrono::steady_clock::now() + EVERY) {
  schedule_tick();
}

void ProgressLine::finish() {
  machine_.clock().cancel(next_tick_);
  next_tick_ = sim::VirtualClock::NO_EVENT;
  if (shown_) std::cerr << "\r\x1b[K" << std::flush;
  shown_ = false;
}

void ProgressLine::schedule_tick() {
  next_tick_ = machine_.clock().schedule_in(TICK_US, [this] { tick(); });
}

void ProgressLine::tick() {
  if (std::chrono::steady_clock::now() >= next_) {
    std::cerr << "\r\x1b[K" << progress_text(machine_) << std::flush;
    shown_ = true;
    next_ = std::chrono::steady_clock::now() + EVERY;
  }
  schedule_tick();
}

}  // namespace ecsim
