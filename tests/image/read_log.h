// Every file_read the image code makes, as the platform answered it. The test binary is linked
// with file_read wrapped (see CMakeLists.txt), so the calls of the code under test pass through
// here on their way to the virtual notebook.
#pragma once

#include <cstdint>
#include <vector>

namespace read_log {

struct Read {
  uint32_t requested;
  int32_t result;  // bytes read, 0 at the end of the file, -1 on a read error

  bool operator==(const Read&) const = default;
};

// Forgets what was recorded and any failure asked for.
void reset();
const std::vector<Read>& reads();
// The n-th read from now on (counted from 1) fails with -1 without reading anything.
void fail_read(uint32_t n);

}  // namespace read_log
