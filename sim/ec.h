// The embedded controller as the host sees it: a data port and a command/status port, the
// firmware's normal-mode commands, and its flash mode with erase, program and read frames.
// One model, two instances (the main EC and the second EC).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "sim/clock.h"
#include "sim/ec_protocol.h"
#include "sim/io_bus.h"

namespace sim {

enum class PowerRequest : uint8_t { Shutdown, ColdBoot };

struct EcConfig {
  const char* name = "EC1";
  uint16_t data_port = EC_MAIN_DATA_PORT;
  uint16_t command_port = EC_MAIN_COMMAND_PORT;
  uint32_t flash_size = 128 * 1024;
};

struct EcFaults {
  // From the n-th data byte written in flash mode (counted from 1 over the run), the input
  // buffer stays full for `stall_us` (UINT64_MAX: for ever). 0 = no stall.
  uint64_t stall_from_byte = 0;
  uint64_t stall_us = 0;
  bool mute = false;     // OBF is never set; nothing the EC answers reaches the host
  uint64_t slow_us = 0;  // IBF stays set this long after every byte written
  struct BadRead {
    uint32_t address;
    uint8_t value;
    uint32_t passes;  // how many reads of the address return `value` (UINT32_MAX: all)
  };
  std::vector<BadRead> bad_reads = {};
  struct Stuck {
    uint32_t address;
    uint8_t mask;  // these bits stay 0 through erase and program
  };
  std::vector<Stuck> stuck = {};
};

// How often each fault changed what happened, counted from the start of the run.
struct EcFaultHits {
  uint64_t stall = 0;  // data bytes whose busy time the stall set
  uint64_t slow = 0;   // bytes written that the slowness kept busy
  uint64_t mute = 0;   // status reads that hid a waiting byte, data reads that gave none
  std::vector<uint64_t> bad_reads = {};  // per EcFaults::bad_reads entry: reads it answered
  // Per EcFaults::stuck entry: erases and programs it kept a bit at 0 in, reads it hid a 1 from.
  std::vector<uint64_t> stuck = {};
};

// What the firmware saw, for tests and traces.
struct EcLogEntry {
  enum class Kind : uint8_t { Unexpected, Overrun, Ignored } kind;
  uint8_t byte;
  bool on_command_port;
  uint64_t time_us;
};

class Ec : public PortDevice {
 public:
  enum class Mode : uint8_t { Normal, Flash };

  Ec(VirtualClock& clock, EcConfig config);

  uint32_t read(uint16_t port, Width width) override;
  void write(uint16_t port, Width width, uint32_t value) override;

  // Settings of the firmware.
  void set_project(std::string text) { project_ = std::move(text); }  // answered with '$'
  void set_version(std::string text) { version_ = std::move(text); }
  void set_ram(uint8_t address, uint8_t value) { ram_[address] = value; }
  uint8_t ram(uint8_t address) const { return ram_[address]; }
  void set_ac_present(bool present);
  void set_maker_code(uint8_t code) { maker_code_ = code; }
  // false (default): the erase frame for block 0 erases the whole part, so a 128 KiB image
  // can be flashed with one erase; true: every erase frame erases exactly its 64 KiB block.
  void set_erase_exact_block(bool exact) { erase_exact_block_ = exact; }
  EcFaults& faults() { return faults_; }
  // One count per fault set, the address faults in the order of faults().
  EcFaultHits fault_hits() const;

  // Power commands are passed at once to whoever owns the power state.
  using PowerHandler = std::function<void(PowerRequest)>;
  void set_power_handler(PowerHandler handler) { power_handler_ = std::move(handler); }

  // Inspection.
  const EcConfig& config() const { return config_; }
  Mode mode() const { return mode_; }
  const std::vector<uint8_t>& flash() const { return flash_; }
  std::vector<uint8_t>& flash() { return flash_; }
  const std::vector<EcLogEntry>& log() const { return log_; }
  uint64_t flash_data_bytes() const { return flash_data_bytes_; }  // data bytes in flash mode
  uint32_t erase_count() const { return erase_count_; }
  // Program frames for block 0 taken: one per attempt at flashing the image.
  uint32_t block0_program_frames() const { return block0_program_frames_; }

 private:
  enum class Pending : uint8_t { None, RamAddress, ColdBootParameters, Frame };

  void settle();  // lets the firmware take a written byte whose busy time has passed
  void take(uint8_t byte, bool command);
  void normal_command(uint8_t byte);
  void normal_data(uint8_t byte);
  void flash_command_byte(uint8_t byte);
  void flash_frame_complete();
  void flash_data(uint8_t byte);
  void answer(const std::string& text);
  void answer_byte(uint8_t byte);
  uint8_t flash_read_byte(uint32_t address);
  void erase_range(uint32_t first, uint32_t count);
  // The stuck bits at `address`; counts each stuck fault that keeps one of `would_set` at 0.
  uint8_t stuck_mask(uint32_t address, uint8_t would_set);
  void note(EcLogEntry::Kind kind, uint8_t byte, bool command);
  uint64_t busy_after_write(bool data_in_flash_mode);

  VirtualClock& clock_;
  EcConfig config_;
  EcFaults faults_;
  std::string project_ = "ZY1400";
  std::string version_ = "02.05";
  uint8_t ram_[256] = {};
  uint8_t maker_code_ = 0xC2;
  bool erase_exact_block_ = false;
  PowerHandler power_handler_;

  std::vector<uint8_t> flash_;
  Mode mode_ = Mode::Normal;

  // Input buffer: a byte written and not yet taken by the firmware.
  bool input_full_ = false;
  uint8_t input_byte_ = 0;
  bool input_is_command_ = false;
  uint64_t busy_until_us_ = 0;

  // Output: answer bytes waiting, the latch the data port shows, and a read stream.
  std::deque<uint8_t> output_;
  uint8_t data_latch_ = 0xFF;
  bool reading_ = false;
  uint32_t read_address_ = 0;

  // Multi-byte commands and frames latch their bytes until complete.
  Pending pending_ = Pending::None;
  uint8_t frame_[5] = {};
  uint8_t frame_length_ = 0;
  uint8_t frame_expected_ = 0;
  uint8_t cold_boot_bytes_ = 0;

  bool programming_ = false;
  uint32_t program_address_ = 0;
  uint32_t signature_bytes_left_ = 0;

  uint64_t flash_data_bytes_ = 0;
  uint32_t erase_count_ = 0;
  uint32_t block0_program_frames_ = 0;
  std::vector<uint32_t> bad_read_counts_;
  std::vector<uint64_t> stuck_hits_;
  uint64_t stall_hits_ = 0;
  uint64_t slow_hits_ = 0;
  uint64_t mute_hits_ = 0;
  std::vector<EcLogEntry> log_;
};

}  // namespace sim
