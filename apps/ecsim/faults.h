// ecsim's --fault words turned into the faults of a virtual notebook.
#pragma once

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

}  // namespace ecsim
