#include "sim/machine.h"

namespace sim {

Machine::Machine()
    : ec1_(clock_, EcConfig{.name = "EC1",
                            .data_port = EC_MAIN_DATA_PORT,
                            .command_port = EC_MAIN_COMMAND_PORT,
                            .flash_size = 128 * 1024}),
      ec2_(clock_, EcConfig{.name = "EC2",
                            .data_port = EC_SECOND_DATA_PORT,
                            .command_port = EC_SECOND_COMMAND_PORT,
                            .flash_size = 64 * 1024}),
      power_(clock_) {
  bus_.attach(PIC_MASTER_COMMAND_PORT, PIC_MASTER_MASK_PORT, &pic_);
  bus_.attach(PIC_SLAVE_COMMAND_PORT, PIC_SLAVE_MASK_PORT, &pic_);
  bus_.attach(KBC_DATA_PORT, KBC_DATA_PORT, &kbc_);
  bus_.attach(KBC_COMMAND_PORT, KBC_COMMAND_PORT, &kbc_);
  bus_.attach(EC_MAIN_DATA_PORT, EC_MAIN_DATA_PORT, &ec1_);
  bus_.attach(EC_MAIN_COMMAND_PORT, EC_MAIN_COMMAND_PORT, &ec1_);
  bus_.attach(EC_SECOND_DATA_PORT, EC_SECOND_DATA_PORT, &ec2_);
  bus_.attach(EC_SECOND_COMMAND_PORT, EC_SECOND_COMMAND_PORT, &ec2_);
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
