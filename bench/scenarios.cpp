#include "bench/scenarios.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "apps/ecsim/sample_image.h"
#include "main_ec/zytburnr.h"
#include "second_ec/zytburn2.h"

namespace bench {

namespace {

constexpr uint32_t KIB64 = 65536;
constexpr uint32_t KIB128 = 131072;
constexpr uint32_t SHORT_IMAGE = 40000;  // shorter than the 64 KiB the passes still move

// /p keeps the machine on after the flash, so every run ends with the program's own exit and
// the figures cover the flash, not the countdown of the power action.
const std::vector<Scenario> SCENARIOS = {
    {"zytburnr-64k", "ZYTBURNR 64 KiB", "ZYTBURNR", zytburnr_main, "EC1", KIB64, KIB64, {"/p"}},
    {"zytburnr-128k",
     "ZYTBURNR 128 KiB /f2",
     "ZYTBURNR",
     zytburnr_main,
     "EC1",
     KIB128,
     KIB128,
     {"/f2", "/p"}},
    {"zytburnr-m",
     "ZYTBURNR 64 KiB /m",
     "ZYTBURNR",
     zytburnr_main,
     "EC1",
     KIB64,
     KIB64,
     {"/m", "/p"}},
    {"zytburnr-40000",
     "ZYTBURNR 40000 B",
     "ZYTBURNR",
     zytburnr_main,
     "EC1",
     SHORT_IMAGE,
     KIB64,
     {"/p"}},
    {"zytburn2-64k", "ZYTBURN2 64 KiB", "ZYTBURN2", zytburn2_main, "EC2", KIB64, KIB64, {}},
    {"zytburn2-40000",
     "ZYTBURN2 40000 B",
     "ZYTBURN2",
     zytburn2_main,
     "EC2",
     SHORT_IMAGE,
     KIB64,
     {}},
};

void write_image(const std::filesystem::path& path, uint32_t size) {
  ecsim::ImageRecipe recipe;
  recipe.size = size;
  const ecsim::SampleImage image = ecsim::make_sample_image(recipe);
  if (!image.error.empty()) throw std::runtime_error("sample image: " + image.error);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.bytes.data()),
            static_cast<std::streamsize>(image.bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

const std::vector<Scenario>& scenarios() {
  return SCENARIOS;
}

const Scenario* find_scenario(std::string_view key) {
  for (const Scenario& scenario : SCENARIOS)
    if (key == scenario.key) return &scenario;
  return nullptr;
}

std::string scenario_keys() {
  std::string keys;
  for (const Scenario& scenario : SCENARIOS)
    keys += (keys.empty() ? "" : ", ") + std::string(scenario.key);
  return keys;
}

Workspace::Workspace()
    : directory_(std::filesystem::temp_directory_path() /
                 ("flash_bench_" + std::to_string(::getpid()))) {
  std::filesystem::remove_all(directory_);
  std::filesystem::create_directories(directory_);
  for (const Scenario& scenario : SCENARIOS) {
    const std::filesystem::path path = directory_ / image_name(scenario.image_size);
    if (!std::filesystem::exists(path)) write_image(path, scenario.image_size);
  }
}

Workspace::~Workspace() {
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

std::string Workspace::image_name(uint32_t size) {
  return "r" + std::to_string(size) + ".bin";
}

std::unique_ptr<sim::Machine> fresh_machine(const Workspace& workspace) {
  auto machine = std::make_unique<sim::Machine>();
  machine->files().set_directory(workspace.directory());
  return machine;
}

sim::RunResult run_scenario(sim::Machine& machine, const Scenario& scenario) {
  std::vector<std::string> args = {scenario.program, Workspace::image_name(scenario.image_size)};
  args.insert(args.end(), scenario.options.begin(), scenario.options.end());
  return sim::run_program(machine, scenario.entry, args);
}

}  // namespace bench
