#include "sim/clock.h"

namespace sim {

void VirtualClock::advance_us(uint64_t us) {
  const uint64_t target = now_us_ + us;
  while (!events_.empty() && events_.begin()->first <= target) {
    auto node = events_.extract(events_.begin());
    if (node.key() > now_us_) now_us_ = node.key();
    node.mapped()();  // may schedule further events
  }
  // An event that itself moved time on (by a wait of its own) may have gone past the target.
  if (target > now_us_) now_us_ = target;
}

}  // namespace sim
