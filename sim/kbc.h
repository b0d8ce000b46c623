// The 8042 keyboard controller with a keyboard and an auxiliary (mouse) device behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "sim/io_bus.h"
#include "sim/kbc_protocol.h"

namespace sim {

enum class KbcTarget : uint8_t { Controller, Keyboard, Aux };

// How often each fault changed what happened.
struct KbcFaultHits {
  uint64_t dead = 0;             // bytes written that were never taken
  uint64_t keyboard_silent = 0;  // keyboard commands left without an answer
  uint64_t aux_silent = 0;       // aux commands left without an answer
};

struct KbcLogEntry {
  KbcTarget target;
  uint8_t byte;
};

class Kbc : public PortDevice {
 public:
  uint32_t read(uint16_t port, Width width) override;
  void write(uint16_t port, Width width, uint32_t value) override;

  // Faults.
  void set_dead(bool dead) { dead_ = dead; }  // input buffer stays full, no byte is taken
  void set_keyboard_silent(bool silent) { keyboard_silent_ = silent; }  // never answers
  void set_aux_silent(bool silent) { aux_silent_ = silent; }

  // State as a test or the BIOS sees it.
  bool keyboard_interface_enabled() const { return keyboard_interface_enabled_; }  // 0xAD/0xAE
  bool keyboard_scanning() const { return keyboard_scanning_; }                    // 0xF5/0xF4
  bool aux_reporting() const { return aux_reporting_; }
  bool dead() const { return dead_; }
  bool keyboard_silent() const { return keyboard_silent_; }
  const KbcFaultHits& fault_hits() const { return fault_hits_; }
  const std::vector<KbcLogEntry>& log() const { return log_; }
  size_t output_pending() const { return output_.size(); }

 private:
  struct Output {
    uint8_t byte;
    bool from_aux;
  };
  void controller_command(uint8_t byte);
  void device_command(KbcTarget device, uint8_t byte);

  bool dead_ = false;
  bool keyboard_silent_ = false;
  bool aux_silent_ = false;
  bool keyboard_interface_enabled_ = true;
  bool aux_interface_enabled_ = true;
  bool keyboard_scanning_ = true;
  bool aux_reporting_ = true;
  bool next_data_to_aux_ = false;  // latched by 0xD4, consumed by the next data byte
  std::deque<Output> output_;
  uint8_t data_latch_ = 0x00;
  KbcFaultHits fault_hits_;
  std::vector<KbcLogEntry> log_;
};

}  // namespace sim
