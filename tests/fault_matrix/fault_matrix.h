// The fault matrix: one row per fault injected into a virtual notebook, with everything a run of
// ZYTBURNR or ZYTBURN2 must leave behind under it, and a fixture that runs a row and checks all of
// its columns.
//
// Every row is checked for more than its columns say: the image file is unchanged, an older
// "ECRom.bin" is either still there byte for byte or replaced by a complete read-back, a user's
// "ECRom.tmp" is untouched and no other file is left behind, the other EC is untouched, no file
// is left open, no memory block left and none released twice, every key the row supplies was
// asked for, and the EC was put into flash mode exactly when the run did not end with status 3
// (refused before flash mode).
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/sim/runner.h"
#include "sim/machine.h"
#include "tests/support/program_harness.h"

namespace fault_matrix {

// Exit statuses (README).
constexpr int DONE = 0;
constexpr int REFUSED = 3;
constexpr int EC_FAILED = 4;

constexpr uint8_t KEY_Y = 0x15;
constexpr uint8_t KEY_N = 0x31;

// The test image: 64 KiB of pseudo-random bytes with the tags the default virtual notebook
// matches, and PROBE_BYTE at offset 0 and at the two probe offsets, one in each 32 KiB half.
// Bit errors and stalls are placed on the probes, so the diagnostics they cause are known.
constexpr uint32_t IMAGE_SIZE = 65536;
constexpr uint32_t LOW_PROBE = 1000;
constexpr uint32_t HIGH_PROBE = 40000;
constexpr uint8_t PROBE_BYTE = 0x5A;
const std::vector<uint8_t>& test_image();

// Time costs of the bus. At the default 1 µs per port access and clock reading, a row whose
// every attempt waits out the 16-second give-up of an image byte polls the status about 8
// million times per attempt. The limits involved are calendar seconds and counts of status
// reads, so such a row ends the same way with 100 µs per access and a hundredth of the polls.
constexpr uint64_t NORMAL_BUS_US = 1;
constexpr uint64_t SLOW_BUS_US = 100;

// A fault: what the row does to the machine before the run. Either a change to the machine, which
// names any part of it (the other EC too) itself, or a change to the faults of the EC the target
// flashes, written once for both programs and made with ec_fault.
class Fault {
 public:
  using OnMachine = void (*)(sim::Machine&);
  using OnEc = void (*)(sim::EcFaults&);

  // Not explicit: a row's fault may be written as the change to the machine itself.
  template <std::convertible_to<OnMachine> F>
  constexpr Fault(F on_machine) : on_machine_(on_machine) {}

  friend constexpr Fault ec_fault(OnEc on_ec);

  // Applies the fault to `machine`, whose EC the target flashes is `ec`.
  void apply(sim::Machine& machine, sim::Ec& ec) const {
    if (on_machine_ != nullptr) on_machine_(machine);
    if (on_ec_ != nullptr) on_ec_(ec.faults());
  }

 private:
  constexpr Fault() = default;

  OnMachine on_machine_ = nullptr;
  OnEc on_ec_ = nullptr;
};
// A fault of the EC the target flashes.
constexpr Fault ec_fault(Fault::OnEc on_ec) {
  Fault fault;
  fault.on_ec_ = on_ec;
  return fault;
}

inline void no_fault(sim::Machine&) {}
// The n-th memory request of the run fails (counted from 1).
template <uint64_t N>
void memory_short(sim::Machine& machine) {
  machine.memory().fail_request(N);
}

// Faults of an EC, for ec_fault.
// From the FROM-th data byte in flash mode, the EC stays busy for US µs (UINT64_MAX: for ever).
template <uint64_t FROM, uint64_t US>
void ec_stall(sim::EcFaults& faults) {
  faults.stall_from_byte = FROM;
  faults.stall_us = US;
}
// Every byte written keeps the EC busy for US µs (UINT64_MAX: it takes no byte).
template <uint64_t US>
void ec_slow(sim::EcFaults& faults) {
  faults.slow_us = US;
}
// Nothing the EC answers reaches the host.
inline void ec_mute(sim::EcFaults& faults) {
  faults.mute = true;
}
// The first PASSES reads of ADDRESS from the flash give 0x00 (UINT32_MAX: every read).
template <uint32_t ADDRESS, uint32_t PASSES>
void ec_bad_read(sim::EcFaults& faults) {
  faults.bad_reads.push_back({.address = ADDRESS, .value = 0x00, .passes = PASSES});
}
// The first READS reads of ADDRESS from the flash each give an answer unlike the one before:
// 0x00 and 0xFF in turn.
template <uint32_t ADDRESS, uint32_t READS>
void ec_unsteady_read(sim::EcFaults& faults) {
  for (uint32_t read = 0; read < READS; ++read) {
    faults.bad_reads.push_back(
        {.address = ADDRESS, .value = read % 2 == 0 ? uint8_t{0x00} : uint8_t{0xFF}, .passes = 1});
  }
}

// How the run ends.
struct End {
  sim::RunResult::Kind kind;
  int status;  // when Exited
};
constexpr End exits(int status) {
  return {.kind = sim::RunResult::Kind::Exited, .status = status};
}
// The EC switched the machine off, as the program asked it to, before the program had finished.
constexpr End SWITCHED_OFF{.kind = sim::RunResult::Kind::PoweredOff, .status = 0};

// Text somewhere on the screen other than the status line (a prefix of what stands there).
struct ScreenText {
  int column = 0;
  int row = 0;  // 0: nothing to look for
  const char* text = "";
};

// The flashed EC's flash contents at the end.
enum class Contents : uint8_t {
  Untouched,  // what it held before the run
  Image,      // the image, erased (0xFF) after it
  ImageUpTo,  // the first `bytes` bytes of the image, erased after them
  Erased,     // 0xFF everywhere
};
struct Flash {
  Contents contents;
  uint32_t bytes = 0;
};
constexpr Flash UNTOUCHED{Contents::Untouched};
constexpr Flash IMAGE{Contents::Image};
constexpr Flash ERASED{Contents::Erased};
constexpr Flash image_up_to(uint32_t bytes) {
  return {Contents::ImageUpTo, bytes};
}

// The host's keyboard side and cursor at the end.
struct Host {
  bool keyboard_interface;  // 8042 keyboard interface enabled (0xAE)
  bool keyboard_scanning;   // keyboard scanning (0xF4)
  bool irq1_open;           // keyboard interrupt unmasked at the 8259
  bool cursor_visible;
};
// The keyboard is usable and the cursor shown: the program's finish ran (or nothing was taken).
constexpr Host GIVEN_BACK{.keyboard_interface = true,
                          .keyboard_scanning = true,
                          .irq1_open = true,
                          .cursor_visible = true};
// The machine went off during the finish: IRQ1 still masked and the cursor still hidden.
constexpr Host OFF_BEFORE_THE_FINISH{.keyboard_interface = true,
                                     .keyboard_scanning = true,
                                     .irq1_open = false,
                                     .cursor_visible = false};

// "ECRom.bin" at the end of the run; an older one lies in the directory before it.
enum class RomFile : uint8_t {
  Kept,         // the older file, byte for byte
  ReadBack,     // exactly the first 64 KiB of the main EC's flash
  InTemporary,  // gone, and the read-back kept in TEMPORARY instead
};
// Where the programs put the read-back before it replaces "ECRom.bin".
constexpr char TEMPORARY[] = "ECROM000.TMP";
// A file of the user's that merely looks like a temporary one: no run may touch it.
constexpr char BYSTANDER[] = "ECRom.tmp";

struct FaultRow {
  const char* name;
  Fault fault = no_fault;
  const char* image_name = "rom.bin";     // the image file: the test image, and holes up to
  uint64_t image_size = IMAGE_SIZE;       // this size (a sparse file, however large)
  std::vector<std::string> options = {};  // after the image name
  std::vector<uint8_t> keys = {};         // answers to the prompts; every one must be asked for
  uint64_t bus_us = NORMAL_BUS_US;
  // What the run must leave behind.
  End end = exits(DONE);
  std::string status_line = "";  // row 13 from column 4, a prefix; "" means blank
  ScreenText also = {};
  sim::Ec::Mode ec_mode = sim::Ec::Mode::Normal;
  Flash flash = IMAGE;
  int attempts = 0;  // program frames for block 0 written to the EC
  Host host = GIVEN_BACK;
  RomFile rom_file = RomFile::Kept;
  uint64_t memory_requests = 0;  // memory requests of the run; 0: not counted
};

// `rows` followed by the rows for an image both programs refuse alike before they touch the EC:
// it cannot be opened, read, read again from its start or have its length taken, or is 2 GiB.
std::vector<FaultRow> with_refused_image_rows(std::vector<FaultRow> rows);

void PrintTo(const FaultRow& row, std::ostream* out);
std::string row_name(const ::testing::TestParamInfo<FaultRow>& info);

// The program under test and the EC it flashes.
struct Target {
  const char* program;  // argv[0]
  sim::ProgramEntry entry;
  sim::Ec& (sim::Machine::*ec)();
  const char* ec_name;  // as the trace decoder names it
  sim::Ec& (sim::Machine::*other_ec)();
  const char* other_ec_name;
};

class FaultMatrixTest : public ::testing::TestWithParam<FaultRow>,
                        protected test_support::ProgramHarness {
 protected:
  FaultMatrixTest();
  ~FaultMatrixTest() override;

  // Prepares the machine, applies the row's fault, runs the program on "rom.bin" with the row's
  // options and keys, and checks every column of the row.
  void run_row(const Target& target);

 private:
  // Decoded port events that begin with `prefix`.
  int count_events(const std::string& prefix);
  std::string screen_text(int column, int row, int length);

  std::vector<std::string> events_;  // decoded once, after the run
};

}  // namespace fault_matrix
