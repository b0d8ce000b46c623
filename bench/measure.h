// Figures of one run, taken from its recorded port accesses and from the console, and the
// replay of those accesses that is the floor for the run's host time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/scenarios.h"
#include "sim/io_bus.h"
#include "sim/machine.h"

namespace bench {

// One pass: from the first status read of its first frame to the first status read of the
// frame that follows it (the program pass ends at the read frame, the verify pass at the frame
// after the last read frame, or at the end of the run).
struct PassFigures {
  uint64_t accesses = 0;      // port accesses in the pass, any port
  uint64_t data_bytes = 0;    // data-port writes (program) or reads (verify) among them
  uint64_t cells = 0;         // console cells written during the pass
  uint64_t updates = 0;       // moments between two EC accesses at which the screen was written
  uint64_t count_prints = 0;  // updates that ended with the byte count at (57, 9)

  double accesses_per_byte() const {
    return data_bytes == 0 ? 0.0 : static_cast<double>(accesses) / static_cast<double>(data_bytes);
  }
  // Accesses above the bus limit of one status read and one data access per byte.
  int64_t extra_accesses() const {
    return static_cast<int64_t>(accesses) - 2 * static_cast<int64_t>(data_bytes);
  }
};

// The port accesses of a run, packed for replaying at eight bytes an access.
class Replay {
 public:
  // Appends an access that came `gap_us` of virtual time after the previous one, beyond the
  // access's own cost.
  void add(const sim::PortAccess& access, uint64_t gap_us);
  // Virtual time after the last access, to the end of the run.
  void set_tail_us(uint64_t us) { tail_us_ = us; }
  size_t size() const { return steps_.size(); }

  // Plays the accesses on `machine` in order with machine.in/out, passing the time between
  // them as clock advances. With CHECK, returns how many reads gave another value than in the
  // run (0: the devices saw exactly the run's traffic); without, returns 0.
  template <bool CHECK>
  uint64_t play(sim::Machine& machine) const;

 private:
  static constexpr uint8_t LONG_GAP = 0xFF;  // the gap is the next of long_gaps_

  struct Step {
    uint32_t value;  // written, or read in the run
    uint16_t port;
    uint8_t kind;    // direction in bit 7, width in bits 0-6
    uint8_t gap_us;  // virtual time before the access beyond its own cost, or LONG_GAP
  };

  std::vector<Step> steps_;
  std::vector<uint64_t> long_gaps_;
  uint64_t tail_us_ = 0;
};

struct RunFigures {
  sim::RunResult result;
  std::string problem;  // why these figures are not those of one clean attempt; empty if they are
  PassFigures program;
  PassFigures verify;
  uint64_t peak_memory = 0;  // bytes of conventional memory held at once, at most
  // Virtual time of the whole run and where it went. Port accesses and clock readings cost
  // their set times; the waits are the rest, whole milliseconds of delay_ms.
  uint64_t virtual_us = 0;
  uint64_t accesses = 0;
  uint64_t port_us = 0;
  uint64_t clock_read_us = 0;
  uint64_t waits_us = 0;
  Replay replay;
};

// Runs the scenario once with every port access recorded (unmerged) and the console watched.
RunFigures measure_run(const Scenario& scenario, const Workspace& workspace);

// Replays the run on `machine`: see Replay::play.
uint64_t replay_on(sim::Machine& machine, const Replay& replay, bool check);

}  // namespace bench
