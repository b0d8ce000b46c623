// flash_bench: how close ZYTBURNR and ZYTBURN2 come to the limit of the bus, on the virtual
// notebook. Prints one table (Markdown) with, per scenario:
//   - port accesses per byte in the program and verify passes (limit 2: a status read and a
//     data access per byte), split from the unmerged port record by the protocol frames;
//   - console cells written, screen updates and byte-count prints per pass;
//   - peak conventional memory;
//   - virtual time of the run at 1 µs per port access, and what of it is fixed waits;
//   - host time (CPU time) of the run against a floor: the run's own port accesses replayed on
//     a fresh machine without the program, timed beside it (Google Benchmark, manual timing).
//
//   flash_bench [--only KEY[,KEY...]] [Google Benchmark flags]   the table
//   flash_bench --run KEY                                         one run, for profilers
//   flash_bench --floor KEY       one recorded run, then one replay of it, for profilers
//   flash_bench --list                                            the scenario keys
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/measure.h"
#include "bench/scenarios.h"

namespace {

// Host time is the CPU time of this thread: the runs neither sleep nor wait for the disk (the
// image comes from the page cache), and on a machine shared with other work it does not count
// the time the scheduler gives to others.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Each iteration times one whole program run and one replay of its port accesses (the floor),
// back to back and in alternating order, so that a change in the machine's load hits both
// alike. The machines are made and thrown away outside the timing. The benchmark's time is the
// run's; the floor's goes into the counter "floor".
void time_run_and_floor(benchmark::State& state, const bench::Scenario* scenario,
                        const bench::Replay* replay, const bench::Workspace* workspace) {
  double floor_seconds = 0;
  bool floor_first = false;
  for (auto _ : state) {
    std::unique_ptr<sim::Machine> run_machine = bench::fresh_machine(*workspace);
    std::unique_ptr<sim::Machine> floor_machine = bench::fresh_machine(*workspace);
    auto time_floor = [&] {
      const double start = cpu_seconds();
      bench::replay_on(*floor_machine, *replay, false);
      benchmark::DoNotOptimize(floor_machine->clock().now_us());
      floor_seconds += cpu_seconds() - start;
    };
    if (floor_first) time_floor();
    const double start = cpu_seconds();
    const sim::RunResult result = bench::run_scenario(*run_machine, *scenario);
    state.SetIterationTime(cpu_seconds() - start);
    if (!floor_first) time_floor();
    floor_first = !floor_first;
    if (!result.exited(0)) {
      state.SkipWithError("the program did not exit with status 0");
      break;
    }
  }
  state.counters["floor"] = benchmark::Counter(floor_seconds, benchmark::Counter::kAvgIterations);
}

// Host seconds per iteration of one repetition.
struct Timing {
  double run;
  double floor;
};

// Keeps the timings of every repetition, by scenario key; prints nothing.
class Collector : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context& /*context*/) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const std::string& key = run.run_name.function_name;
      auto floor = run.counters.find("floor");
      if (run.error_occurred || run.iterations == 0 || floor == run.counters.end()) {
        failed_.push_back(key);
        continue;
      }
      timings_[key].push_back(
          {run.real_accumulated_time / static_cast<double>(run.iterations), floor->second.value});
      std::cerr << "." << std::flush;  // a sign of life: one dot per repetition
    }
  }
  const std::vector<Timing>* timings(const std::string& key) const {
    auto it = timings_.find(key);
    return it == timings_.end() ? nullptr : &it->second;
  }
  bool failed(const std::string& key) const {
    return std::find(failed_.begin(), failed_.end(), key) != failed_.end();
  }

 private:
  std::map<std::string, std::vector<Timing>> timings_;
  std::vector<std::string> failed_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double minimum(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown CPU";
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return in ? one + " " + five + " " + fifteen : "unknown";
}

std::string compiler() {
#if defined(__clang__)
  return std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
  return std::string("g++ ") + __VERSION__;
#else
  return "unknown compiler";
#endif
}

// One row of the table: a figure and its value per scenario.
struct Row {
  std::string figure;
  std::vector<std::string> values;
};

void print_table(const std::vector<std::string>& heads, const std::vector<Row>& rows) {
  std::vector<size_t> widths(heads.size() + 1, 0);
  widths[0] = std::string("figure").size();
  for (const Row& row : rows)
    widths[0] = std::max(widths[0], row.figure.size());
  for (size_t c = 0; c < heads.size(); ++c) {
    widths[c + 1] = std::max<size_t>(heads[c].size(), 3);
    for (const Row& row : rows)
      widths[c + 1] = std::max(widths[c + 1], row.values[c].size());
  }
  // The texts are ASCII, so their length in bytes is their width.
  auto cell = [](const std::string& text, size_t width, bool right) {
    const std::string pad(width - text.size(), ' ');
    return right ? pad + text : text + pad;
  };
  std::cout << "| " << cell("figure", widths[0], false);
  for (size_t c = 0; c < heads.size(); ++c)
    std::cout << " | " << cell(heads[c], widths[c + 1], true);
  std::cout << " |\n|" << std::string(widths[0] + 2, '-');
  for (size_t c = 0; c < heads.size(); ++c)
    std::cout << "|" << std::string(widths[c + 1] + 1, '-') << ":";
  std::cout << "|\n";
  for (const Row& row : rows) {
    std::cout << "| " << cell(row.figure, widths[0], false);
    for (size_t c = 0; c < heads.size(); ++c)
      std::cout << " | " << cell(row.values[c], widths[c + 1], true);
    std::cout << " |\n";
  }
}

int run_once(const std::string& key) {
  const bench::Scenario* scenario = bench::find_scenario(key);
  if (scenario == nullptr) {
    std::cerr << "flash_bench: no scenario " << key << " (" << bench::scenario_keys() << ")\n";
    return 64;
  }
  bench::Workspace workspace;
  std::unique_ptr<sim::Machine> machine = bench::fresh_machine(workspace);
  const double start = cpu_seconds();
  const sim::RunResult result = bench::run_scenario(*machine, *scenario);
  const double seconds = cpu_seconds() - start;
  std::cout << scenario->label << ": " << sim::run_kind_name(result.kind) << " " << result.status
            << ", " << fixed(seconds * 1e3, 2) << " ms host, "
            << fixed(static_cast<double>(machine->clock().now_us()) / 1e6, 6) << " s virtual, "
            << scenario->bytes_per_pass << " bytes per pass\n";
  return result.exited(0) ? 0 : 1;
}

// Records a run of the scenario, then replays it once (Replay::play<false>, as the floor does).
int floor_once(const std::string& key) {
  const bench::Scenario* scenario = bench::find_scenario(key);
  if (scenario == nullptr) {
    std::cerr << "flash_bench: no scenario " << key << " (" << bench::scenario_keys() << ")\n";
    return 64;
  }
  bench::Workspace workspace;
  const bench::RunFigures run = bench::measure_run(*scenario, workspace);
  std::unique_ptr<sim::Machine> machine = bench::fresh_machine(workspace);
  const double start = cpu_seconds();
  bench::replay_on(*machine, run.replay, false);
  const double seconds = cpu_seconds() - start;
  std::cout << scenario->label << ": replay of " << run.replay.size() << " port accesses, "
            << fixed(seconds * 1e3, 2) << " ms host\n";
  return run.problem.empty() ? 0 : 1;
}

std::vector<const bench::Scenario*> chosen_scenarios(const std::string& only) {
  std::vector<const bench::Scenario*> chosen;
  if (only.empty()) {
    for (const bench::Scenario& scenario : bench::scenarios())
      chosen.push_back(&scenario);
    return chosen;
  }
  std::stringstream list(only);
  for (std::string key; std::getline(list, key, ',');) {
    const bench::Scenario* scenario = bench::find_scenario(key);
    if (scenario == nullptr) {
      std::cerr << "flash_bench: no scenario " << key << " (" << bench::scenario_keys() << ")\n";
      return {};
    }
    chosen.push_back(scenario);
  }
  return chosen;
}

// The timing of runs and floors: Google Benchmark's arguments, after our defaults (many short
// repetitions, interleaved at random across the scenarios), and the scenarios to time.
struct TimingRequest {
  std::vector<std::string> benchmark_args;
  std::string only;  // --only KEY[,KEY...]; empty: every scenario
};

// Reads our own options; everything else goes to Google Benchmark. --list, --run and --floor do
// their work at once and give the status to exit with.
std::optional<int> read_command_line(int argc, char** argv, TimingRequest* request) {
  request->benchmark_args = {argv[0], "--benchmark_repetitions=15", "--benchmark_min_time=0.1",
                             "--benchmark_enable_random_interleaving=true"};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--list") {
      std::cout << bench::scenario_keys() << "\n";
      return 0;
    }
    if (arg == "--run" && i + 1 < argc) return run_once(argv[i + 1]);
    if (arg == "--floor" && i + 1 < argc) return floor_once(argv[i + 1]);
    if (arg == "--only" && i + 1 < argc) {
      request->only = argv[++i];
      continue;
    }
    request->benchmark_args.push_back(arg);
  }
  return std::nullopt;
}

// Hands the arguments to Google Benchmark; false when it does not know one of them.
bool initialize_benchmark(std::vector<std::string> args) {
  std::vector<char*> bench_argv;
  for (std::string& arg : args)
    bench_argv.push_back(arg.data());
  int bench_argc = static_cast<int>(bench_argv.size());
  benchmark::Initialize(&bench_argc, bench_argv.data());
  return !benchmark::ReportUnrecognizedArguments(bench_argc, bench_argv.data());
}

// Measures one run of each scenario, checks that its replay is the run's traffic exactly, and
// registers the timing of run and floor. `figures` must not grow afterwards: the floors hold
// pointers to the replays in it.
void measure_and_register(const std::vector<const bench::Scenario*>& chosen,
                          const bench::Workspace& workspace,
                          std::vector<bench::RunFigures>* figures) {
  figures->reserve(chosen.size());
  for (const bench::Scenario* scenario : chosen) {
    figures->push_back(bench::measure_run(*scenario, workspace));
    bench::RunFigures& run = figures->back();
    // The floor must be the run's traffic exactly: the devices answer every read as before.
    std::unique_ptr<sim::Machine> machine = bench::fresh_machine(workspace);
    const uint64_t differences = bench::replay_on(*machine, run.replay, true);
    if (differences != 0 && run.problem.empty()) {
      run.problem = "the replay read " + std::to_string(differences) + " values differently";
    }
    if (machine->clock().now_us() != run.virtual_us && run.problem.empty()) {
      run.problem = "the replay ended at another virtual time";
    }
    benchmark::RegisterBenchmark(scenario->key, time_run_and_floor, scenario, &run.replay,
                                 &workspace)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

// The table's rows, one figure each, its values in the order of `chosen`.
std::vector<Row> table_rows(const std::vector<const bench::Scenario*>& chosen,
                            const std::vector<bench::RunFigures>& figures,
                            const Collector& collector) {
  std::vector<Row> rows;
  auto row = [&](const std::string& figure, auto value_of) {
    Row r{figure, {}};
    for (size_t i = 0; i < chosen.size(); ++i)
      r.values.push_back(value_of(*chosen[i], figures[i]));
    rows.push_back(std::move(r));
  };
  using S = bench::Scenario;
  using F = bench::RunFigures;
  auto number = [](uint64_t value) { return std::to_string(value); };
  // Host times of the repetitions, in seconds: the runs, the floors, the ratio of each pair.
  auto times = [&](const S& s, auto pick) {
    std::vector<double> values;
    if (const auto* list = collector.timings(s.key))
      for (const Timing& t : *list)
        values.push_back(pick(t));
    return values;
  };
  auto run_times = [&](const S& s) { return times(s, [](const Timing& t) { return t.run; }); };
  auto floor_times = [&](const S& s) { return times(s, [](const Timing& t) { return t.floor; }); };
  auto ratios = [&](const S& s) {
    return times(s, [](const Timing& t) { return t.run / t.floor; });
  };
  auto ms = [](const std::vector<double>& values) {
    return values.empty()
               ? std::string("failed")
               : fixed(minimum(values) * 1e3, 2) + " / " + fixed(median(values) * 1e3, 2);
  };

  row("image file, bytes", [&](const S& s, const F&) { return number(s.image_size); });
  row("options", [&](const S& s, const F&) {
    std::string text;
    for (const std::string& option : s.options)
      text += (text.empty() ? "" : " ") + option;
    return text.empty() ? std::string("-") : text;
  });
  row("program pass: bytes written to the EC",
      [&](const S&, const F& f) { return number(f.program.data_bytes); });
  row("program pass: port accesses per byte",
      [&](const S&, const F& f) { return fixed(f.program.accesses_per_byte(), 4); });
  row("program pass: accesses above 2 per byte",
      [&](const S&, const F& f) { return std::to_string(f.program.extra_accesses()); });
  row("verify pass: bytes read from the EC",
      [&](const S&, const F& f) { return number(f.verify.data_bytes); });
  row("verify pass: port accesses per byte",
      [&](const S&, const F& f) { return fixed(f.verify.accesses_per_byte(), 4); });
  row("verify pass: accesses above 2 per byte",
      [&](const S&, const F& f) { return std::to_string(f.verify.extra_accesses()); });
  row("program pass: console cells written",
      [&](const S&, const F& f) { return number(f.program.cells); });
  row("program pass: screen updates",
      [&](const S&, const F& f) { return number(f.program.updates); });
  row("program pass: byte-count prints",
      [&](const S&, const F& f) { return number(f.program.count_prints); });
  row("verify pass: console cells written",
      [&](const S&, const F& f) { return number(f.verify.cells); });
  row("verify pass: screen updates",
      [&](const S&, const F& f) { return number(f.verify.updates); });
  row("verify pass: byte-count prints",
      [&](const S&, const F& f) { return number(f.verify.count_prints); });
  row("peak conventional memory, bytes",
      [&](const S&, const F& f) { return number(f.peak_memory); });
  row("peak conventional memory, KiB",
      [&](const S&, const F& f) { return fixed(static_cast<double>(f.peak_memory) / 1024.0, 2); });
  row("virtual time of the run, s",
      [&](const S&, const F& f) { return fixed(static_cast<double>(f.virtual_us) / 1e6, 6); });
  row("  port accesses (1 us each), count",
      [&](const S&, const F& f) { return number(f.accesses); });
  row("  port accesses, s",
      [&](const S&, const F& f) { return fixed(static_cast<double>(f.port_us) / 1e6, 6); });
  row("  clock readings (1 us each), s",
      [&](const S&, const F& f) { return fixed(static_cast<double>(f.clock_read_us) / 1e6, 6); });
  row("  fixed waits (delay_ms), s",
      [&](const S&, const F& f) { return fixed(static_cast<double>(f.waits_us) / 1e6, 6); });
  row("host time of the run, ms (fastest / median)",
      [&](const S& s, const F&) { return ms(run_times(s)); });
  row("floor: its accesses replayed, ms (fastest / median)",
      [&](const S& s, const F&) { return ms(floor_times(s)); });
  row("run / floor, fastest of each", [&](const S& s, const F&) {
    const std::vector<double> r = run_times(s);
    const std::vector<double> f = floor_times(s);
    return r.empty() ? std::string("-") : fixed(minimum(r) / minimum(f), 2);
  });
  row("run / floor, per repetition: median (range)", [&](const S& s, const F&) {
    std::vector<double> r = ratios(s);
    if (r.empty()) return std::string("-");
    std::sort(r.begin(), r.end());
    return fixed(median(r), 2) + " (" + fixed(r.front(), 2) + "-" + fixed(r.back(), 2) + ")";
  });
  row("repetitions timed", [&](const S& s, const F&) { return std::to_string(ratios(s).size()); });

  return rows;
}

// Prints the machine, the table and any scenario's problem; the status to exit with.
int print_report(const std::vector<const bench::Scenario*>& chosen,
                 const std::vector<bench::RunFigures>& figures, const Collector& collector,
                 const std::string& load_before) {
  std::vector<std::string> heads;
  for (const bench::Scenario* scenario : chosen)
    heads.push_back(scenario->label);
  std::cout << "flash_bench on " << cpu_model() << ", " << std::thread::hardware_concurrency()
            << " cores, " << compiler() << "; load average " << load_before << " before, "
            << load_average() << " after\n\n";
  print_table(heads, table_rows(chosen, figures, collector));
  int status = 0;
  for (size_t i = 0; i < chosen.size(); ++i) {
    if (!figures[i].problem.empty()) {
      std::cout << "\n" << chosen[i]->label << ": " << figures[i].problem << "\n";
      status = 1;
    }
    if (collector.failed(chosen[i]->key)) status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  TimingRequest request;
  if (const std::optional<int> done = read_command_line(argc, argv, &request)) return *done;
  if (!initialize_benchmark(request.benchmark_args)) return 64;
  const std::vector<const bench::Scenario*> chosen = chosen_scenarios(request.only);
  if (chosen.empty()) return 64;

  const std::string load_before = load_average();
  bench::Workspace workspace;
  std::vector<bench::RunFigures> figures;
  measure_and_register(chosen, workspace, &figures);
  std::cerr << "flash_bench: timing runs and floors";
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  std::cerr << "\n";
  return print_report(chosen, figures, collector, load_before);
}
