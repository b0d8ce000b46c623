// One virtual notebook: every device model on one I/O bus, one virtual clock, the screen, the
// files, memory and command interpreter. No state lives outside this object, so a test makes a
// machine, runs something on it, looks at it and throws it away.
#pragma once

#include <cstdint>

#include "sim/clock.h"
#include "sim/command_shell.h"
#include "sim/console.h"
#include "sim/ec.h"
#include "sim/host_files.h"
#include "sim/io_bus.h"
#include "sim/kbc.h"
#include "sim/keyboard.h"
#include "sim/memory_pool.h"
#include "sim/pci.h"
#include "sim/pic.h"
#include "sim/power.h"

namespace sim {

class Machine {
 public:
  Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Port access as a program makes it: costs virtual time, may be recorded.
  uint32_t in(uint16_t port, Width width);
  void out(uint16_t port, Width width, uint32_t value);
  void set_port_access_us(uint64_t us) { port_access_us_ = us; }
  uint64_t port_access_us() const { return port_access_us_; }
  // A reading of the calendar clock is a call into the BIOS or DOS and costs time too, so a
  // program that polls the clock and nothing else still sees time pass.
  void set_clock_read_us(uint64_t us) { clock_read_us_ = us; }
  uint64_t clock_read_us() const { return clock_read_us_; }

  // Past this much virtual time a program is taken to hang. Every run with a live EC ends far
  // sooner; one that waits out every bounded wait on a dead EC can need hours (a mute EC flashed
  // anyway reads 30001 status polls per byte), and is reported as a hang instead.
  void set_hang_after_us(uint64_t us) { hang_after_us_ = us; }
  uint64_t hang_after_us() const { return hang_after_us_; }

  VirtualClock& clock() { return clock_; }
  IoBus& bus() { return bus_; }
  Ec& ec1() { return ec1_; }
  Ec& ec2() { return ec2_; }
  Kbc& kbc() { return kbc_; }
  Pic& pic() { return pic_; }
  PciLpc& pci() { return pci_; }
  Console& console() { return console_; }
  KeyboardInput& keys() { return keys_; }
  HostFiles& files() { return files_; }
  MemoryPool& memory() { return memory_; }
  CommandShell& shell() { return shell_; }
  Power& power() { return power_; }

 private:
  VirtualClock clock_;
  IoBus bus_;
  Ec ec1_;
  Ec ec2_;
  Kbc kbc_;
  Pic pic_;
  PciLpc pci_;
  Console console_;
  KeyboardInput keys_;
  HostFiles files_;
  MemoryPool memory_;
  CommandShell shell_;
  Power power_;
  uint64_t port_access_us_ = 1;
  uint64_t clock_read_us_ = 1;
  uint64_t hang_after_us_ = 4ull * 3600 * 1'000'000;
};

}  // namespace sim
