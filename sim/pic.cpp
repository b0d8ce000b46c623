#include "sim/pic.h"

namespace sim {

uint32_t Pic::read(uint16_t port, Width width) {
  uint8_t value = 0x00;  // command ports: no request or service bits pending
  if (port == PIC_MASTER_MASK_PORT) value = master_mask_;
  if (port == PIC_SLAVE_MASK_PORT) value = slave_mask_;
  return width == Width::W8 ? value : (0xFFFFFF00u | value);
}

void Pic::write(uint16_t port, Width /*width*/, uint32_t value) {
  if (port == PIC_MASTER_MASK_PORT) master_mask_ = static_cast<uint8_t>(value);
  if (port == PIC_SLAVE_MASK_PORT) slave_mask_ = static_cast<uint8_t>(value);
  // Writes to the command ports (end of interrupt, initialisation) are not modelled.
}

}  // namespace sim
