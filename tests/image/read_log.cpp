#include "read_log.h"

#include "platform/files.h"

namespace read_log {
namespace {

std::vector<Read>& log() {
  static std::vector<Read> reads;
  return reads;
}

uint32_t& failing_read() {
  static uint32_t n = 0;
  return n;
}

}  // namespace

void reset() {
  log().clear();
  failing_read() = 0;
}

const std::vector<Read>& reads() {
  return log();
}

void fail_read(uint32_t n) {
  failing_read() = static_cast<uint32_t>(log().size()) + n;
}

}  // namespace read_log

// The linker sends every call of file_read (mangled _Z9file_readsPvj) here and makes the
// original reachable as __real_...
extern "C" int32_t __real__Z9file_readsPvj(FileHandle file, void* buffer, uint32_t count);

extern "C" int32_t __wrap__Z9file_readsPvj(FileHandle file, void* buffer, uint32_t count) {
  auto& reads = read_log::log();
  const bool fail = read_log::failing_read() == reads.size() + 1;
  const int32_t result = fail ? -1 : __real__Z9file_readsPvj(file, buffer, count);
  reads.push_back({count, result});
  return result;
}
