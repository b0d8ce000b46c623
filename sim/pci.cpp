#include "sim/pci.h"

namespace sim {

namespace {
constexpr uint32_t LPC_BUS = 0;
constexpr uint32_t LPC_DEVICE = 31;
constexpr uint32_t LPC_FUNCTION = 0;
constexpr uint8_t FIRST_WRITABLE = 0x04;  // identification bytes are read-only

unsigned byte_count(Width width) {
  return static_cast<unsigned>(width) / 8;
}
}  // namespace

PciLpc::PciLpc(uint16_t vendor_id, uint16_t device_id) {
  regs_[0x00] = static_cast<uint8_t>(vendor_id);
  regs_[0x01] = static_cast<uint8_t>(vendor_id >> 8);
  regs_[0x02] = static_cast<uint8_t>(device_id);
  regs_[0x03] = static_cast<uint8_t>(device_id >> 8);
  regs_[0x0A] = 0x01;  // sub-class: ISA bridge
  regs_[0x0B] = 0x06;  // class: bridge
  regs_[0x0E] = 0x80;  // multi-function header
}

uint16_t PciLpc::reg16(uint8_t offset) const {
  return static_cast<uint16_t>(regs_[offset] | (regs_[(offset + 1) & 0xFF] << 8));
}

uint32_t PciLpc::reg32(uint8_t offset) const {
  return reg16(offset) | (uint32_t{reg16(static_cast<uint8_t>(offset + 2))} << 16);
}

int PciLpc::selected_offset(uint16_t port) const {
  if ((address_ & PCI_CONFIG_ENABLE) == 0) return -1;
  const uint32_t bus = (address_ >> 16) & 0xFF;
  const uint32_t device = (address_ >> 11) & 0x1F;
  const uint32_t function = (address_ >> 8) & 0x07;
  if (bus != LPC_BUS || device != LPC_DEVICE || function != LPC_FUNCTION) return -1;
  return static_cast<int>((address_ & 0xFC) + (port - PCI_CONFIG_DATA_PORT));
}

uint32_t PciLpc::read(uint16_t port, Width width) {
  if (port == PCI_CONFIG_ADDRESS_PORT && width == Width::W32) return address_;
  if (port < PCI_CONFIG_DATA_PORT) return 0xFFFFFFFFu;
  const int offset = selected_offset(port);
  if (offset < 0) return 0xFFFFFFFFu;  // no device: the bus floats
  uint32_t value = 0;
  for (unsigned i = 0; i < byte_count(width); ++i) {
    value |= uint32_t{regs_[static_cast<size_t>(offset + static_cast<int>(i)) & 0xFF]} << (8 * i);
  }
  return value;
}

void PciLpc::write(uint16_t port, Width width, uint32_t value) {
  if (port == PCI_CONFIG_ADDRESS_PORT) {
    if (width == Width::W32) address_ = value;  // only a dword write reaches the latch
    return;
  }
  if (port < PCI_CONFIG_DATA_PORT) return;
  const int offset = selected_offset(port);
  if (offset < 0) return;
  // Byte enables: exactly the lanes of this access change.
  for (unsigned i = 0; i < byte_count(width); ++i) {
    const size_t reg = static_cast<size_t>(offset + static_cast<int>(i)) & 0xFF;
    if (reg >= FIRST_WRITABLE) regs_[reg] = static_cast<uint8_t>(value >> (8 * i));
  }
}

}  // namespace sim
