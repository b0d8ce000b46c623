// The texts of the protocol events in a bus's recorded port trace, in order.
#pragma once

#include <string>
#include <vector>

#include "sim/io_bus.h"
#include "sim/trace_decoder.h"

namespace test_support {

inline std::vector<std::string> decoded_events(const sim::IoBus& bus) {
  std::vector<std::string> texts;
  for (const sim::TraceEvent& event : sim::decode_trace(bus.record()))
    texts.push_back(event.text);
  return texts;
}

}  // namespace test_support
