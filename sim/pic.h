// The mask registers of the master and slave 8259 interrupt controllers.
#pragma once

#include <cstdint>

#include "sim/io_bus.h"

namespace sim {

constexpr uint16_t PIC_MASTER_COMMAND_PORT = 0x20;  // master: commands and status
constexpr uint16_t PIC_MASTER_MASK_PORT = 0x21;     // master: interrupt mask register
constexpr uint16_t PIC_SLAVE_COMMAND_PORT = 0xA0;   // slave: commands and status
constexpr uint16_t PIC_SLAVE_MASK_PORT = 0xA1;      // slave: interrupt mask register
constexpr uint8_t PIC_IRQ1_BIT = 0x02;              // master: keyboard
constexpr uint8_t PIC_IRQ12_BIT = 0x10;             // slave: auxiliary device

class Pic : public PortDevice {
 public:
  uint32_t read(uint16_t port, Width width) override;
  void write(uint16_t port, Width width, uint32_t value) override;

  uint8_t master_mask() const { return master_mask_; }
  uint8_t slave_mask() const { return slave_mask_; }
  void set_masks(uint8_t master, uint8_t slave) {
    master_mask_ = master;
    slave_mask_ = slave;
  }
  bool keyboard_masked() const { return (master_mask_ & PIC_IRQ1_BIT) != 0; }
  bool mouse_masked() const { return (slave_mask_ & PIC_IRQ12_BIT) != 0; }

 private:
  // As a DOS machine leaves them: timer, keyboard, cascade, FDC open; IRQ12 open on the slave.
  uint8_t master_mask_ = 0xB8;
  uint8_t slave_mask_ = 0x8E;
};

}  // namespace sim
