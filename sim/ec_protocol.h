// The host interface of the notebook's embedded controllers, as the EC model answers it and the
// trace decoder names it: the ports, the status bits, the normal-mode commands and the flash-mode
// frames. Both ECs speak the same protocol on their own pair of ports.
#pragma once

#include <cstdint>

namespace sim {

// Ports.
constexpr uint16_t EC_MAIN_DATA_PORT = 0x62;       // main EC: data bytes to and from the firmware
constexpr uint16_t EC_MAIN_COMMAND_PORT = 0x66;    // main EC: commands written, status read
constexpr uint16_t EC_SECOND_DATA_PORT = 0x68;     // second EC: data bytes
constexpr uint16_t EC_SECOND_COMMAND_PORT = 0x6C;  // second EC: commands written, status read

// Status bits, read from the command port.
constexpr uint8_t EC_STATUS_OBF = 0x01;  // a byte from the EC waits in the data port
constexpr uint8_t EC_STATUS_IBF = 0x02;  // the EC has not yet taken the last byte written

// Normal-mode commands (command port).
constexpr uint8_t EC_CMD_QUERY_ID = 0x04;      // -> the flash maker code
constexpr uint8_t EC_CMD_READ_RAM = 0x80;      // + address (data port) -> the RAM byte there
constexpr uint8_t EC_CMD_GET_PROJECT = 0x92;   // -> the project name ended by '$'
constexpr uint8_t EC_CMD_GET_VERSION = 0x93;   // -> the firmware version ended by '$'
constexpr uint8_t EC_CMD_SHUTDOWN = 0x95;      // the EC switches the notebook off
constexpr uint8_t EC_CMD_COLD_BOOT = 0x97;     // + EC_COLD_BOOT_FIRST, EC_COLD_BOOT_SECOND: restart
constexpr uint8_t EC_CMD_ENTER_FLASH = 0xDC;   // the EC leaves its normal work for flash mode
constexpr uint8_t EC_COLD_BOOT_FIRST = 0x00;   // first data byte after EC_CMD_COLD_BOOT
constexpr uint8_t EC_COLD_BOOT_SECOND = 0x03;  // second data byte after EC_CMD_COLD_BOOT

// Flash-mode operations: the first byte of a frame, every frame byte on the command port.
constexpr uint8_t FLASH_OP_ERASE = 0x01;    // + instruction, block, 0x00, 0x00
constexpr uint8_t FLASH_OP_PROGRAM = 0x02;  // + instruction, block, address 15-8, 7-0; data follows
constexpr uint8_t FLASH_OP_READ = 0x03;  // + block; the block's bytes are read from the data port
constexpr uint8_t FLASH_OP_QUERY_ID = 0x04;           // -> the flash maker code
constexpr uint8_t FLASH_OP_PROGRAM_SIGNATURE = 0x06;  // the next 1024 data bytes go to 0-1023
constexpr uint8_t FLASH_OP_EXIT_FLASH = 0xFE;         // back to normal mode

// The frame an operation starts, in bytes with the operation itself; 1 for a frame of its own.
constexpr uint8_t flash_frame_length(uint8_t op) {
  if (op == FLASH_OP_ERASE || op == FLASH_OP_PROGRAM) return 5;
  if (op == FLASH_OP_READ) return 2;
  return 1;
}

// Serial-flash instructions carried in erase and program frames.
constexpr uint8_t SPI_BLOCK_ERASE = 0xD8;       // erase one 64 KiB block
constexpr uint8_t SPI_PAGE_PROGRAM = 0x02;      // the data bytes go in from the frame's address on
constexpr uint8_t SPI_AAI_WORD_PROGRAM = 0xAD;  // the same, auto-address-increment (SST parts)

constexpr uint32_t EC_FLASH_BLOCK_SIZE = 0x10000;    // what one erase frame erases
constexpr uint32_t EC_FLASH_SIGNATURE_SIZE = 0x400;  // bytes FLASH_OP_PROGRAM_SIGNATURE takes

// EC RAM.
constexpr uint8_t EC_RAM_POWER_STATUS = 0x10;  // the power status byte
constexpr uint8_t EC_RAM_AC_PRESENT = 0x01;    // in EC_RAM_POWER_STATUS: AC adapter present

}  // namespace sim
