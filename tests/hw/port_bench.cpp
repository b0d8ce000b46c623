#include "tests/hw/port_bench.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace hwtest {

void PrintTo(const Step& step, std::ostream* os) {
  char text[64];
  if (step.direction == sim::Direction::In) {
    std::snprintf(text, sizeof text, "in%u 0x%04X x%u", static_cast<unsigned>(step.width),
                  step.port, step.value);
  } else {
    std::snprintf(text, sizeof text, "out%u 0x%04X 0x%02X", static_cast<unsigned>(step.width),
                  step.port, step.value);
  }
  *os << text;
}

void PortBench::run(const std::function<void()>& routine) {
  machine.bus().clear_record();
  start_us_ = machine.clock().now_us();
  const sim::RunResult result = sim::run_routine(machine, routine);
  end_us_ = machine.clock().now_us();
  EXPECT_TRUE(result.exited(0)) << sim::run_kind_name(result.kind) << ": " << result.reason;
}

std::vector<Step> PortBench::steps() {
  std::vector<Step> steps;
  for (const auto& access : machine.bus().record()) {
    if (access.direction == sim::Direction::In && !steps.empty() &&
        steps.back().direction == sim::Direction::In && steps.back().port == access.port &&
        steps.back().width == access.width) {
      steps.back().value += access.repeat;
      continue;
    }
    const uint32_t value = access.direction == sim::Direction::In ? access.repeat : access.value;
    steps.push_back({access.direction, access.width, access.port, value});
  }
  return steps;
}

std::vector<Step> PortBench::writes() {
  std::vector<Step> writes;
  for (const auto& step : steps()) {
    if (step.direction == sim::Direction::Out) writes.push_back(step);
  }
  return writes;
}

uint32_t PortBench::reads_of(uint16_t port) {
  uint32_t count = 0;
  for (const auto& access : machine.bus().record()) {
    if (access.direction == sim::Direction::In && access.port == port) count += access.repeat;
  }
  return count;
}

uint64_t PortBench::idle_us() {
  uint64_t accesses = 0;
  for (const auto& access : machine.bus().record())
    accesses += access.repeat;
  return end_us_ - start_us_ - accesses * machine.port_access_us();
}

void PortBench::jam(sim::Ec& ec) {
  ec.faults().slow_us = FOREVER_US;
  machine.out(ec.config().data_port, sim::Width::W8, 0x00);
}

}  // namespace hwtest
