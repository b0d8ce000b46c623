// The LPC decode window for the special ROM type: two registers of the LPC bridge (bus 0,
// device 31, function 0) written through PCI configuration mechanism #1.
#pragma once

#include <stdint.h>

constexpr uint16_t PCI_CONFIG_ADDRESS = 0xCF8;
constexpr uint16_t PCI_CONFIG_DATA = 0xCFC;
// Decode ranges of the legacy ports (word 0x80, all first choice) and decode enables (0x82).
constexpr uint32_t LPC_IO_DECODE_ADDRESS = 0x8000F880;
constexpr uint32_t LPC_IO_DECODE_VALUE = 0xFFFF0000;
// First generic I/O decode range (low word of 0x84): base 0x3320, enabled.
constexpr uint32_t LPC_GENERIC_DECODE_ADDRESS = 0x8000F884;
constexpr uint16_t LPC_GENERIC_DECODE_VALUE = 0x3321;

// Four writes, widths 32, 32, 32 and 16; nothing is read back and the window stays open.
void lpc_open_window();
