#include "hw/lpc.h"

#include "platform/ports.h"

void lpc_open_window() {
  port_out32(PCI_CONFIG_ADDRESS, LPC_IO_DECODE_ADDRESS);
  port_out32(PCI_CONFIG_DATA, LPC_IO_DECODE_VALUE);
  port_out32(PCI_CONFIG_ADDRESS, LPC_GENERIC_DECODE_ADDRESS);
  // 16 bits: bytes 0x86 and 0x87 keep their contents.
  port_out16(PCI_CONFIG_DATA, LPC_GENERIC_DECODE_VALUE);
}
