#include "sim/power.h"

namespace sim {

const char* power_state_name(PowerState state) {
  switch (state) {
    case PowerState::On:
      return "on";
    case PowerState::ShutdownPending:
      return "shutdown pending";
    case PowerState::ColdBootPending:
      return "cold boot pending";
    case PowerState::Off:
      return "off";
    case PowerState::Rebooted:
      return "rebooted";
  }
  return "?";
}

void Power::request(PowerRequest request) {
  if (state_ != PowerState::On) return;
  const bool cold_boot = request == PowerRequest::ColdBoot;
  state_ = cold_boot ? PowerState::ColdBootPending : PowerState::ShutdownPending;
  clock_.schedule_in(delay_us_, [this, cold_boot] {
    state_ = cold_boot ? PowerState::Rebooted : PowerState::Off;
  });
}

}  // namespace sim
