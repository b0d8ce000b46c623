#include "sim/machine.h"

namespace sim {

Machine::Machine()
    : ec1_(clock_, EcConfig{"EC1", 0x62, 0x66, 128 * 1024}),
      ec2_(clock_, EcConfig{"EC2", 0x68, 0x6C, 64 * 1024}),
      power_(clock_) {
  bus_.attach(0x20, 0x21, &pic_);
  bus_.attach(0xA0, 0xA1, &pic_);
  bus_.attach(KBC_DATA_PORT, KBC_DATA_PORT, &kbc_);
  bus_.attach(KBC_COMMAND_PORT, KBC_COMMAND_PORT, &kbc_);
  bus_.attach(0x62, 0x62, &ec1_);
  bus_.attach(0x66, 0x66, &ec1_);
  bus_.attach(0x68, 0x68, &ec2_);
  bus_.attach(0x6C, 0x6C, &ec2_);
  bus_.attach(PCI_CONFIG_ADDRESS_PORT, PCI_CONFIG_DATA_PORT + 3, &pci_);
  ec1_.set_power_handler([this](PowerRequest request) { power_.request(request); });
  ec2_.set_power_handler([this](PowerRequest request) { power_.request(request); });
}

uint32_t Machine::in(uint16_t port, Width width) {
  clock_.advance_us(port_access_us_);
  return bus_.read(port, width, clock_.now_us());
}

void Machine::out(uint16_t port, Width width, uint32_t value) {
  clock_.advance_us(port_access_us_);
  bus_.write(port, width, value, clock_.now_us());
}

}  // namespace sim
