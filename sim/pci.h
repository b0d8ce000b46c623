// PCI configuration mechanism #1 with one device: the LPC bridge at bus 0, device 31, function 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sim/io_bus.h"

namespace sim {

constexpr uint16_t PCI_CONFIG_ADDRESS_PORT = 0xCF8;
constexpr uint16_t PCI_CONFIG_DATA_PORT = 0xCFC;  // 0xCFC-0xCFF, one byte lane each
constexpr uint32_t PCI_CONFIG_ENABLE = 0x80000000u;

class PciLpc : public PortDevice {
 public:
  PciLpc(uint16_t vendor_id = 0x5A59, uint16_t device_id = 0x4410);

  uint32_t read(uint16_t port, Width width) override;
  void write(uint16_t port, Width width, uint32_t value) override;

  uint32_t address_latch() const { return address_; }
  uint8_t reg8(uint8_t offset) const { return regs_[offset]; }
  uint16_t reg16(uint8_t offset) const;
  uint32_t reg32(uint8_t offset) const;
  void set_reg8(uint8_t offset, uint8_t value) { regs_[offset] = value; }

 private:
  // The register offset of the lane addressed by `port`, or -1 when no device answers.
  int selected_offset(uint16_t port) const;

  uint32_t address_ = 0;
  std::array<uint8_t, 256> regs_{};
};

}  // namespace sim
