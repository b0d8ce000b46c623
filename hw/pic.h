// The keyboard and mouse interrupt masks of the master and slave 8259.
#pragma once

#include <stdint.h>

constexpr uint16_t PIC_MASTER_MASK_PORT = 0x21;
constexpr uint16_t PIC_SLAVE_MASK_PORT = 0xA1;
constexpr uint8_t PIC_MASK_IRQ1 = 0x02;   // master bit 1: keyboard
constexpr uint8_t PIC_MASK_IRQ12 = 0x10;  // slave bit 4: auxiliary device (mouse)

// Each reads the mask register, changes its one bit and writes the value back.
void pic_mask_keyboard();
void pic_unmask_keyboard();
void pic_mask_mouse();
