// ecsim's --fault words turned into the faults of a virtual notebook.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace ecsim {

// Applies one --fault fault to the machine. Returns an error message naming the fault, or
// nothing when it was taken.
std::optional<std::string> apply_fault(sim::Machine& machine, const std::string& fault);

// Applies every fault in order. Faults that name addresses (ecN.bad-read, ecN.stuck) add up;
// any other kind has a single setting, so giving it twice is an error naming both faults.
std::optional<std::string> apply_faults(sim::Machine& machine,
                                        const std::vector<std::string>& faults);

// How often each fault of `faults` (taken by apply_faults) has fired so far, in their order: how
// many times it changed what happened in the machine.
std::vector<uint64_t> faults_fired(sim::Machine& machine, const std::vector<std::string>& faults);

// A fault with how often it fired: "ec1.stall=5:100 fired once", "ec1.stuck=0x2000:0xFF fired
// 12 times", "file.open-fails=x.bin never fired".
std::string describe_fault(const std::string& fault, uint64_t fired);

// Every fault with how often it fired, each after "; fault " as the summary line shows them.
std::string describe_faults(sim::Machine& machine, const std::vector<std::string>& faults);

}  // namespace ecsim
