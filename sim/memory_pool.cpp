#include "sim/memory_pool.h"

#include <algorithm>

namespace sim {

void* MemoryPool::obtain(uint64_t size) {
  ++requests_;
  if (fail_request_ != 0 && requests_ == fail_request_) {
    ++failed_by_fault_;
    return nullptr;
  }
  // Checked before rounding: a size near the top of the range would round up past zero.
  if (size > capacity_) return nullptr;
  const uint64_t charged = paragraphs(std::max<uint64_t>(size, 1));
  if (charged > capacity_ - std::min(in_use_, capacity_)) return nullptr;
  // Fresh memory holds whatever was there before, not zeros: fill it with a pattern that a
  // program relying on zeroed buffers would trip over.
  auto storage = std::make_unique_for_overwrite<uint8_t[]>(charged);
  std::fill_n(storage.get(), charged, FRESH_MEMORY_PATTERN);
  void* block = storage.get();
  blocks_.emplace(block, std::make_pair(std::move(storage), charged));
  in_use_ += charged;
  high_water_ = std::max(high_water_, in_use_);
  return block;
}

bool MemoryPool::release(void* block) {
  auto it = blocks_.find(block);
  if (it == blocks_.end()) {
    ++bad_releases_;
    return false;
  }
  in_use_ -= it->second.second;
  blocks_.erase(it);
  return true;
}

int MemoryPool::release_all() {
  const int left = static_cast<int>(blocks_.size());
  blocks_.clear();
  in_use_ = 0;
  return left;
}

}  // namespace sim
