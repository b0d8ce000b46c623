// ecsim's side of the EC bridge: the virtual notebook's two EC models answering the EC port
// accesses of a program that runs on other firmware (the UEFI programs' bridge build under
// QEMU), through the page of memory both share (bridge/ec_bridge_protocol.h). The EC models keep
// real time here: before each access their clock is brought up to the time since the bridge
// started, so a fault or a busy time given in milliseconds lasts that many real milliseconds.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "sim/machine.h"

namespace ecsim {

// What the guest asked for.
struct BridgeCounts {
  uint64_t reads = 0;
  uint64_t writes = 0;
  uint64_t greetings = 0;
  uint64_t stray_requests = 0;  // requests that are none of the protocol's, passed over
  uint64_t first_access_us = 0;
  uint64_t last_access_us = 0;
};

// The protocol without the memory: one request in, its answer (reads and greetings) out.
// `now_us` gives the real time in microseconds since the bridge started.
class BridgeSession {
 public:
  BridgeSession(sim::Machine& machine, std::function<uint64_t()> now_us);

  std::optional<uint8_t> carry_out(uint8_t request, uint8_t value);

  const BridgeCounts& counts() const { return counts_; }
  // Brings the EC models' clock up to the real time, as an access does.
  void catch_up();

 private:
  sim::Machine& machine_;
  std::function<uint64_t()> now_us_;
  BridgeCounts counts_;
};

// The shared page, mapped from its file.
class BridgeMemory {
 public:
  BridgeMemory() = default;
  BridgeMemory(const BridgeMemory&) = delete;
  BridgeMemory& operator=(const BridgeMemory&) = delete;
  ~BridgeMemory();

  // Maps the file QEMU's ivshmem device maps (made here, or by QEMU, when new). Only a new or
  // empty file, or one of exactly the page's size that holds no other data than a bridge's, is
  // taken: any other file is left as it is. One bridge at a time: the file stays locked until
  // this object ends. The error names the option, the file and the reason.
  std::optional<std::string> open(const std::string& path);

  uint32_t posted() const;
  uint32_t done() const;
  void set_done(uint32_t done);
  void set_answer(uint8_t answer);
  void set_magic(uint32_t magic);
  uint8_t ring_byte(uint32_t request, int which) const;

  const uint8_t* page() const { return page_; }
  // The file's size now (another process may cut it short while it is mapped); -1 when it
  // cannot be told.
  int64_t file_size() const;

 private:
  uint8_t* page_ = nullptr;
  int fd_ = -1;  // held open for its lock
};

// Why the bridge stopped serving.
struct BridgeEnd {
  enum class Why : uint8_t {
    Stopped,          // `stop` was set (by a signal)
    RingMadeNoSense,  // the guest's counter went back or ran past the ring: a protocol error
    MemoryCutShort,   // another process cut the file short: the page is no longer all there
  };
  Why why = Why::Stopped;
  uint32_t posted = 0;  // RingMadeNoSense: the guest's counter as it was read
  uint32_t done = 0;    // and the requests carried out until then
};

// The serving loop's time: the host's own in ecsim, a made-up one in tests.
struct BridgeClock {
  std::function<std::chrono::microseconds()> now;
  std::function<void(std::chrono::microseconds)> nap;
};
BridgeClock host_clock();

// Carries out the guest's requests until `stop` is set (by a signal), the guest's counter makes
// no sense or the file is cut short (an access to the page that faults ends it too); the page
// then says the bridge has stopped, where it still can. The host spins while the guest is busy;
// once it is quiet the host naps, the longer the quieter (at most 10 ms at a time).
BridgeEnd serve_bridge(BridgeSession& session, BridgeMemory& memory,
                       const volatile std::sig_atomic_t& stop,
                       const BridgeClock& clock = host_clock());

// "196668 reads, 65556 writes in 2.1 s: 8.2 us per access" and, when there were any, the
// stray requests, for the summary.
std::string describe_counts(const BridgeCounts& counts);

}  // namespace ecsim
