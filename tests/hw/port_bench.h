// A virtual notebook with its port traffic recorded, and that traffic in a form the hw tests
// can compare whole: a run of reads of one port is one step with a count, a write is one step
// with its value.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "hw/ec_channel.h"
#include "platform/sim/runner.h"
#include "sim/machine.h"

namespace hwtest {

struct Step {
  sim::Direction direction;
  sim::Width width;
  uint16_t port;
  uint32_t value;  // a write: the value written; reads: how many in a row

  bool operator==(const Step&) const = default;
};

inline Step reads(uint16_t port, uint32_t count = 1) {
  return {sim::Direction::In, sim::Width::W8, port, count};
}
inline Step write(uint16_t port, uint32_t value, sim::Width width = sim::Width::W8) {
  return {sim::Direction::Out, width, port, value};
}

void PrintTo(const Step& step, std::ostream* os);

// IBF held for far longer than any wait of the programs (no overflow when added to the clock).
constexpr uint64_t FOREVER_US = UINT64_MAX / 2;

class PortBench {
 public:
  PortBench() { machine.bus().set_recording(true); }

  // Runs `routine` on the machine with a fresh record; expects it to return normally.
  void run(const std::function<void()>& routine);

  // The record of the last run, consecutive reads of one port (same width) folded together.
  std::vector<Step> steps();
  std::vector<Step> writes();
  uint32_t reads_of(uint16_t port);
  // Virtual time of the last run spent outside port accesses: pauses and clock readings.
  uint64_t idle_us();
  uint64_t start_us() const { return start_us_; }
  uint64_t end_us() const { return end_us_; }

  // Makes the EC's input buffer stay full: one byte written that it takes "for ever".
  void jam(sim::Ec& ec);

  sim::Machine machine;

 private:
  uint64_t start_us_ = 0;
  uint64_t end_us_ = 0;
};

// Both mailboxes with the EC model behind each.
struct EcUnderTest {
  const char* name;
  EcChannel channel;
  sim::Ec& (sim::Machine::*ec)();
};

inline const EcUnderTest EC_MAILBOXES[] = {
    {"Primary", EC_PRIMARY, &sim::Machine::ec1},
    {"Secondary", EC_SECONDARY, &sim::Machine::ec2},
};

inline void PrintTo(const EcUnderTest& ec, std::ostream* os) {
  *os << ec.name;
}

inline std::string mailbox_name(const ::testing::TestParamInfo<EcUnderTest>& instance) {
  return instance.param.name;
}

}  // namespace hwtest
