// The I/O bus: 8/16/32-bit port accesses dispatched to the device that claims the port.
// Unclaimed ports float: reads give all ones, writes go nowhere.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

enum class Width : uint8_t { W8 = 8, W16 = 16, W32 = 32 };
enum class Direction : uint8_t { In, Out };

// A device model's only entry points. `port` is the port addressed; the device sees the width.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint32_t read(uint16_t port, Width width) = 0;
  virtual void write(uint16_t port, Width width, uint32_t value) = 0;
};

struct PortAccess {
  uint64_t time_us;
  Direction direction;
  Width width;
  uint16_t port;
  uint32_t value;
  uint32_t repeat = 1;  // identical reads in a row, when merging is on
};

class IoBus {
 public:
  IoBus() { devices_.fill(nullptr); }

  void attach(uint16_t first, uint16_t last, PortDevice* device);

  uint32_t read(uint16_t port, Width width, uint64_t time_us);
  void write(uint16_t port, Width width, uint32_t value, uint64_t time_us);

  // Recording of every access, for traces and for tests that assert on the port traffic.
  void set_recording(bool on) { recording_ = on; }
  // Long waits poll a status port millions of times; merged, a run of identical reads of one
  // port is one record with a repeat count (the time is that of the first read).
  void set_merge_repeated_reads(bool on) { merge_reads_ = on; }
  bool recording() const { return recording_; }
  const std::vector<PortAccess>& record() const { return record_; }
  void clear_record() { record_.clear(); }

 private:
  std::array<PortDevice*, 0x10000> devices_;
  bool recording_ = false;
  bool merge_reads_ = false;
  std::vector<PortAccess> record_;
};

}  // namespace sim
