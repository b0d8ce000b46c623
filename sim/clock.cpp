#include "sim/clock.h"

#include <algorithm>

namespace sim {

void VirtualClock::advance_us(uint64_t us) {
  const uint64_t target = now_us_ + us;
  while (!events_.empty() && events_.begin()->first <= target) {
    auto node = events_.extract(events_.begin());
    if (node.key() > now_us_) now_us_ = node.key();
    node.mapped().event();  // may schedule or cancel further events
  }
  // An event that itself moved time on (by a wait of its own) may have gone past the target.
  if (target > now_us_) now_us_ = target;
}

void VirtualClock::cancel(EventId id) {
  // Few events are ever pending at once: a search costs nothing worth an index.
  const auto found = std::find_if(events_.begin(), events_.end(),
                                  [id](const auto& entry) { return entry.second.id == id; });
  if (found != events_.end()) events_.erase(found);
}

}  // namespace sim
