#include "hw/pic.h"

#include "platform/ports.h"

void pic_mask_keyboard() {
  port_out8(PIC_MASTER_MASK_PORT,
            static_cast<uint8_t>(port_in8(PIC_MASTER_MASK_PORT) | PIC_MASK_IRQ1));
}

void pic_unmask_keyboard() {
  port_out8(PIC_MASTER_MASK_PORT,
            static_cast<uint8_t>(port_in8(PIC_MASTER_MASK_PORT) & ~PIC_MASK_IRQ1));
}

void pic_mask_mouse() {
  port_out8(PIC_SLAVE_MASK_PORT,
            static_cast<uint8_t>(port_in8(PIC_SLAVE_MASK_PORT) | PIC_MASK_IRQ12));
}
