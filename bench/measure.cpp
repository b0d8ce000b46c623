#include "bench/measure.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>

#include "sim/trace_decoder.h"

namespace bench {

namespace {

constexpr int COUNT_COLUMN = 57;  // the byte count after "Flash Bytes  :"
constexpr int COUNT_ROW = 9;

// Sits on the EC ports between the bus and the two ECs and notes the console whenever it was
// written since the previous EC access. Every byte of a pass is an EC access, so the notes say
// how often and how much a program draws between two bytes, and at what virtual time.
class ConsoleAtEcAccess : public sim::PortDevice {
 public:
  struct Note {
    uint64_t time_us;  // of the EC access that came after the writing
    uint64_t cells;    // cells written since the run began
    int column;        // where the writing left the cursor
    int row;
  };

  explicit ConsoleAtEcAccess(sim::Machine& machine) : machine_(machine) {
    for (sim::Ec* ec : {&machine.ec1(), &machine.ec2()}) {
      for (uint16_t port : {ec->config().data_port, ec->config().command_port}) {
        ecs_.at(port) = ec;
        machine.bus().attach(port, port, this);
      }
    }
  }

  uint32_t read(uint16_t port, sim::Width width) override {
    note();
    return ecs_[port]->read(port, width);
  }
  void write(uint16_t port, sim::Width width, uint32_t value) override {
    note();
    ecs_[port]->write(port, width, value);
  }

  const std::vector<Note>& notes() const { return notes_; }

  // Cells written before the EC access at `time_us`.
  uint64_t cells_before(uint64_t time_us) const {
    auto after = std::upper_bound(notes_.begin(), notes_.end(), time_us,
                                  [](uint64_t t, const Note& n) { return t < n.time_us; });
    return after == notes_.begin() ? 0 : std::prev(after)->cells;
  }

 private:
  void note() {
    const sim::Console& console = machine_.console();
    if (console.cells_written() == cells_seen_) return;
    cells_seen_ = console.cells_written();
    notes_.push_back(
        {machine_.clock().now_us(), cells_seen_, console.cursor_column(), console.cursor_row()});
  }

  sim::Machine& machine_;
  std::array<sim::Ec*, 0x100> ecs_{};  // by port; the EC ports all lie below 0x100
  uint64_t cells_seen_ = 0;
  std::vector<Note> notes_;
};

struct Frame {
  std::string op;  // PROGRAM, READ, ERASE, PROGRAM_SIGNATURE, EXIT_FLASH, ...
  size_t first;    // record index of the first status read before its first byte
};

// The flash-mode frames `ec` ("EC1", "EC2") received, as the trace decoder names them. A frame
// begins with the status reads that wait for the EC to take its first byte.
std::vector<Frame> frames_of(const std::vector<sim::PortAccess>& record, const std::string& ec,
                             uint16_t command_port) {
  const std::string prefix = ec + " frame ";
  std::vector<Frame> frames;
  for (const sim::TraceEvent& event : sim::decode_trace(record)) {
    if (event.text.rfind(prefix, 0) != 0) continue;
    const std::string_view rest = std::string_view(event.text).substr(prefix.size());
    std::string op(rest.substr(0, rest.find(' ')));
    // Access times are strictly increasing (every access costs time), so a time is an index.
    auto at = std::lower_bound(
        record.begin(), record.end(), event.time_us,
        [](const sim::PortAccess& access, uint64_t t) { return access.time_us < t; });
    auto first = static_cast<size_t>(at - record.begin());
    while (first > 0 && record[first - 1].direction == sim::Direction::In &&
           record[first - 1].port == command_port) {
      --first;
    }
    frames.push_back({std::move(op), first});
  }
  return frames;
}

struct Window {
  size_t first = 0;
  size_t end = 0;  // one past the last access
};

// The program pass runs from the first program frame to the read frame; the verify pass from
// there to the first frame that is not a read frame (or the end of the run).
std::optional<std::pair<Window, Window>> pass_windows(const std::vector<Frame>& frames,
                                                      size_t record_size) {
  auto program =
      std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.op == "PROGRAM"; });
  if (program == frames.end()) return std::nullopt;
  auto read = std::find_if(program, frames.end(), [](const Frame& f) { return f.op == "READ"; });
  if (read == frames.end()) return std::nullopt;
  auto after = std::find_if(read, frames.end(), [](const Frame& f) { return f.op != "READ"; });
  const size_t verify_end = after == frames.end() ? record_size : after->first;
  return std::make_pair(Window{program->first, read->first}, Window{read->first, verify_end});
}

PassFigures pass_figures(const std::vector<sim::PortAccess>& record, Window window,
                         uint16_t data_port, sim::Direction data_direction,
                         const ConsoleAtEcAccess& watch, uint64_t final_cells) {
  PassFigures pass;
  pass.accesses = window.end - window.first;
  for (size_t i = window.first; i < window.end; ++i) {
    if (record[i].port == data_port && record[i].direction == data_direction) ++pass.data_bytes;
  }
  const uint64_t from_us = record[window.first].time_us;
  const bool to_end = window.end == record.size();
  const uint64_t to_us = to_end ? std::numeric_limits<uint64_t>::max() : record[window.end].time_us;
  pass.cells = (to_end ? final_cells : watch.cells_before(to_us)) - watch.cells_before(from_us);
  // In the byte loops a cell is drawn and, while programming, the byte count printed after
  // it; the next byte's status read then finds the cursor right of the count at (57, 9). The
  // count printed once more after the loop is followed by the "Verify" status word before the
  // next EC access, so it is not counted here (its cells are).
  for (const ConsoleAtEcAccess::Note& note : watch.notes()) {
    if (note.time_us <= from_us || note.time_us > to_us) continue;
    ++pass.updates;
    if (note.row == COUNT_ROW && note.column > COUNT_COLUMN) ++pass.count_prints;
  }
  return pass;
}

// Splits the virtual time between two accesses (beyond the access's own cost): delays are
// whole milliseconds, a clock reading costs 1 µs (the machine's default), and no stretch
// without a port access holds a millisecond of clock readings (the programs read the clock
// only between status polls).
void split_gap(uint64_t gap_us, RunFigures& figures) {
  const uint64_t sub_ms = gap_us % 1000;
  figures.waits_us += gap_us - sub_ms;
  figures.clock_read_us += sub_ms;
}

}  // namespace

RunFigures measure_run(const Scenario& scenario, const Workspace& workspace) {
  std::unique_ptr<sim::Machine> machine = fresh_machine(workspace);
  ConsoleAtEcAccess watch(*machine);
  machine->bus().set_merge_repeated_reads(false);
  machine->bus().set_recording(true);

  RunFigures figures;
  figures.result = run_scenario(*machine, scenario);
  const std::vector<sim::PortAccess>& record = machine->bus().record();
  const sim::Ec& ec = scenario.ec == std::string_view("EC1") ? machine->ec1() : machine->ec2();

  if (!figures.result.exited(0)) {
    figures.problem = std::string("the run ended with ") + sim::run_kind_name(figures.result.kind) +
                      " " + std::to_string(figures.result.status) + " " + figures.result.reason;
  } else if (ec.erase_count() != 1) {
    figures.problem = "more than one attempt (" + std::to_string(ec.erase_count()) + " erases)";
  }

  const std::vector<Frame> frames = frames_of(record, scenario.ec, ec.config().command_port);
  if (const auto windows = pass_windows(frames, record.size())) {
    const uint64_t final_cells = machine->console().cells_written();
    figures.program = pass_figures(record, windows->first, ec.config().data_port,
                                   sim::Direction::Out, watch, final_cells);
    figures.verify = pass_figures(record, windows->second, ec.config().data_port,
                                  sim::Direction::In, watch, final_cells);
  } else if (figures.problem.empty()) {
    figures.problem = "no program and read frames";
  }

  figures.peak_memory = machine->memory().high_water();
  figures.virtual_us = machine->clock().now_us();
  figures.accesses = record.size();
  const uint64_t access_us = machine->port_access_us();
  if (machine->clock_read_us() != 1 && figures.problem.empty()) {
    figures.problem = "clock readings that do not cost 1 us cannot be told from the record";
  }
  figures.port_us = figures.accesses * access_us;
  uint64_t previous_us = 0;
  for (const sim::PortAccess& access : record) {
    const uint64_t gap_us = access.time_us - previous_us - access_us;
    split_gap(gap_us, figures);
    figures.replay.add(access, gap_us);
    previous_us = access.time_us;
  }
  figures.replay.set_tail_us(figures.virtual_us - previous_us);
  split_gap(figures.virtual_us - previous_us, figures);
  return figures;
}

void Replay::add(const sim::PortAccess& access, uint64_t gap_us) {
  const uint8_t out = access.direction == sim::Direction::Out ? 0x80 : 0x00;
  Step step{access.value, access.port,
            static_cast<uint8_t>(out | static_cast<uint8_t>(access.width)),
            static_cast<uint8_t>(gap_us)};
  if (gap_us >= LONG_GAP) {
    step.gap_us = LONG_GAP;
    long_gaps_.push_back(gap_us);
  }
  steps_.push_back(step);
}

template <bool CHECK>
uint64_t Replay::play(sim::Machine& machine) const {
  uint64_t differences = 0;
  const uint64_t* long_gap = long_gaps_.data();
  for (const Step& step : steps_) {
    if (step.gap_us != 0) {
      machine.clock().advance_us(step.gap_us == LONG_GAP ? *long_gap++ : step.gap_us);
    }
    const auto width = static_cast<sim::Width>(step.kind & 0x7F);
    if ((step.kind & 0x80) != 0) {
      machine.out(step.port, width, step.value);
    } else {
      const uint32_t read = machine.in(step.port, width);
      if constexpr (CHECK) differences += read != step.value ? 1 : 0;
    }
  }
  machine.clock().advance_us(tail_us_);
  return differences;
}

uint64_t replay_on(sim::Machine& machine, const Replay& replay, bool check) {
  return check ? replay.play<true>(machine) : replay.play<false>(machine);
}

}  // namespace bench
