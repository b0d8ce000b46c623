// The machine's power state, driven by the EC's power commands after the firmware's delay.
#pragma once

#include <cstdint>

#include "sim/clock.h"
#include "sim/ec.h"

namespace sim {

enum class PowerState : uint8_t { On, ShutdownPending, ColdBootPending, Off, Rebooted };

const char* power_state_name(PowerState state);

class Power {
 public:
  explicit Power(VirtualClock& clock) : clock_(clock) {}

  // A request while another is pending is ignored: the first one the EC took wins.
  void request(PowerRequest request);

  void set_delay_us(uint64_t us) { delay_us_ = us; }
  uint64_t delay_us() const { return delay_us_; }
  PowerState state() const { return state_; }
  // False once the machine has switched off or restarted: no program runs on after that.
  bool running() const { return state_ != PowerState::Off && state_ != PowerState::Rebooted; }

 private:
  VirtualClock& clock_;
  uint64_t delay_us_ = 3'000'000;
  PowerState state_ = PowerState::On;
};

}  // namespace sim
