// What every harness that runs a whole program holds: a virtual notebook whose files lie in a
// scratch folder of the test's own, the whole-file reads and writes the tests make there, a run of
// a program with its arguments and keys, and the checks every run must pass at its end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/runner.h"
#include "sim/machine.h"
#include "tests/support/scratch_dir.h"

namespace test_support {

class ProgramHarness {
 protected:
  ProgramHarness() { machine_.files().set_directory(dir_.path()); }

  sim::Machine& machine() { return machine_; }

  void write_file(const std::string& name, const std::vector<uint8_t>& bytes) const {
    dir_.write_bytes(name, bytes);
  }
  std::vector<uint8_t> read_file(const std::string& name) const { return dir_.read_bytes(name); }
  bool file_exists(const std::string& name) const { return dir_.exists(name); }

  // Supplies `keys` and runs `entry` with `args` (args[0] is the program name).
  sim::RunResult run_program(sim::ProgramEntry entry, const std::vector<std::string>& args,
                             const std::vector<uint8_t>& keys = {}) {
    for (uint8_t key : keys)
      machine_.keys().push(key);
    return sim::run_program(machine_, entry, args);
  }

  // The run left no file open, no memory block held, and released nothing it did not hold.
  static void expect_nothing_left(const sim::RunResult& result) {
    EXPECT_EQ(result.files_left_open, 0);
    EXPECT_EQ(result.blocks_left, 0);
    EXPECT_EQ(result.bad_releases, 0u) << "memory released that was not held";
  }

  ScratchDir dir_;
  mutable sim::Machine machine_;  // the models have no const accessors
};

}  // namespace test_support
