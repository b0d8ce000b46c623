// Conventional memory: a pool with a capacity, a high-water mark and injectable failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace sim {

constexpr uint8_t FRESH_MEMORY_PATTERN = 0xCC;

class MemoryPool {
 public:
  // 640 KiB of conventional memory less what DOS and the program itself occupy.
  static constexpr uint64_t DEFAULT_CAPACITY = 640 * 1024 - 96 * 1024;

  explicit MemoryPool(uint64_t capacity = DEFAULT_CAPACITY) : capacity_(capacity) {}

  void set_capacity(uint64_t bytes) { capacity_ = bytes; }
  // The n-th request (counted from 1 over the run) fails whatever memory is left; 0 = none.
  void fail_request(uint64_t n) { fail_request_ = n; }

  void* obtain(uint64_t size);
  // False when `block` was not obtained from this pool (or was released already); such a
  // release is counted, as a double free would corrupt a real machine's memory.
  bool release(void* block);
  // Bad releases since the last call.
  uint64_t take_bad_releases() { return std::exchange(bad_releases_, 0); }
  // What an operating system does when a program ends; returns how many blocks were left.
  int release_all();

  uint64_t capacity() const { return capacity_; }
  uint64_t in_use() const { return in_use_; }
  uint64_t high_water() const { return high_water_; }
  uint64_t requests() const { return requests_; }
  size_t live_blocks() const { return blocks_.size(); }
  // Requests that fail_request failed (0 or 1).
  uint64_t failed_by_fault() const { return failed_by_fault_; }

 private:
  // DOS hands out memory in 16-byte paragraphs.
  static uint64_t paragraphs(uint64_t size) { return (size + 15) & ~uint64_t{15}; }

  uint64_t capacity_;
  uint64_t fail_request_ = 0;
  uint64_t in_use_ = 0;
  uint64_t high_water_ = 0;
  uint64_t requests_ = 0;
  uint64_t bad_releases_ = 0;
  uint64_t failed_by_fault_ = 0;
  std::map<void*, std::pair<std::unique_ptr<uint8_t[]>, uint64_t>> blocks_;
};

}  // namespace sim
