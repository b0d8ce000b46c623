// Virtual time of one machine. Nothing in the models sleeps: waits move this clock, and events
// scheduled on it (a power-off after a delay, a clock set back, a fault that starts later) run
// when time passes them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace sim {

class VirtualClock {
 public:
  using Event = std::function<void()>;
  // Names a scheduled event for cancel(); no event has NO_EVENT.
  using EventId = uint64_t;
  static constexpr EventId NO_EVENT = 0;

  uint64_t now_us() const { return now_us_; }

  // Moves time forward, running every event that falls due on the way, in time order.
  void advance_us(uint64_t us);

  // Calendar seconds: the epoch plus the whole seconds of virtual time.
  int32_t calendar_seconds() const {
    return static_cast<int32_t>(epoch_s_ + static_cast<int64_t>(now_us_ / 1000000));
  }
  // Sets the calendar time shown now, without moving virtual time (may go backwards).
  void set_calendar_seconds(int32_t seconds) {
    epoch_s_ = seconds - static_cast<int64_t>(now_us_ / 1000000);
  }

  // Runs `event` once virtual time reaches `at_us` (at once on the next advance if past).
  EventId schedule_at(uint64_t at_us, Event event) {
    events_.emplace(at_us, Scheduled{.id = ++last_id_, .event = std::move(event)});
    return last_id_;
  }
  EventId schedule_in(uint64_t delay_us, Event event) {
    return schedule_at(now_us_ + delay_us, std::move(event));
  }
  // Drops the event if it has not run yet: whoever scheduled it may be gone before its time.
  // Nothing happens for an event that has run, or for NO_EVENT.
  void cancel(EventId id);
  bool has_pending_events() const { return !events_.empty(); }
  // Time of the next scheduled event; only meaningful when one is pending.
  uint64_t next_event_us() const { return events_.begin()->first; }

 private:
  struct Scheduled {
    EventId id;
    Event event;
  };

  uint64_t now_us_ = 0;
  int64_t epoch_s_ = 1'000'000'000;  // 2001-09-09: any fixed start will do
  std::multimap<uint64_t, Scheduled> events_;
  EventId last_id_ = NO_EVENT;
};

}  // namespace sim
