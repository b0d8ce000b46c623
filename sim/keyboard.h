// Key presses to come, as the BIOS keyboard service will deliver them (scan codes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace sim {

class KeyboardInput {
 public:
  using Source = std::function<std::optional<uint8_t>()>;

  void push(uint8_t scan_code) { queue_.push_back(scan_code); }
  // Asked for a key when the queue is empty (a live terminal, say); nullopt: no key will come.
  void set_source(Source source) { source_ = std::move(source); }
  size_t pending() const { return queue_.size(); }

  std::optional<uint8_t> next() {
    if (!queue_.empty()) {
      const uint8_t key = queue_.front();
      queue_.pop_front();
      return key;
    }
    if (source_) return source_();
    return std::nullopt;
  }

 private:
  std::deque<uint8_t> queue_;
  Source source_;
};

}  // namespace sim
