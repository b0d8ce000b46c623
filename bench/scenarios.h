// The runs the benchmarks measure: which program, which image, which options, and a scratch
// directory on the host that holds the images while the benchmark runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/runner.h"
#include "sim/machine.h"

namespace bench {

struct Scenario {
  const char* key;    // command-line name: "zytburnr-64k"
  const char* label;  // table row: "ZYTBURNR 64 KiB"
  const char* program;
  sim::ProgramEntry entry;
  const char* ec;           // the EC whose frames mark the passes: "EC1" or "EC2"
  uint32_t image_size;      // bytes in the image file
  uint32_t bytes_per_pass;  // bytes each pass moves: the file padded with 0xFF to its mode's size
  std::vector<std::string> options;  // after the image file name
};

// Every scenario, in table order.
const std::vector<Scenario>& scenarios();
const Scenario* find_scenario(std::string_view key);
std::string scenario_keys();

// A host directory of its own with one sample image per size the scenarios use; removed when
// the object goes.
class Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const std::filesystem::path& directory() const { return directory_; }
  static std::string image_name(uint32_t size);

 private:
  std::filesystem::path directory_;
};

// A virtual notebook as it comes, with its files in the workspace.
std::unique_ptr<sim::Machine> fresh_machine(const Workspace& workspace);

// Runs the scenario's program on `machine` with its image and options.
sim::RunResult run_scenario(sim::Machine& machine, const Scenario& scenario);

}  // namespace bench
