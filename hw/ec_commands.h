// The byte sequences both programs send to an EC, and what they read back. Every byte goes
// through one of the mailbox routines, and which routine carries which byte is part of the
// protocol: the routine decides how long the program waits and whether it writes after a wait.
#pragma once

#include <stdint.h>

#include "hw/ec_channel.h"

// Commands outside flash mode (command port).
constexpr uint8_t EC_CMD_READ_RAM = 0x80;     // + address (data port) -> one byte
constexpr uint8_t EC_CMD_GET_PROJECT = 0x92;  // -> project string ended by '$'
constexpr uint8_t EC_CMD_GET_VERSION = 0x93;  // -> version string ended by '$'
constexpr uint8_t EC_CMD_SHUTDOWN = 0x95;     // the EC switches the notebook off
constexpr uint8_t EC_CMD_COLD_BOOT = 0x97;    // + 0x00, 0x03 (data port)
// The EC leaves its normal work for flash mode, where it takes the flash-mode frames below;
// EC_CMD_EXIT_FLASH brings it back.
constexpr uint8_t EC_CMD_ENTER_FLASH = 0xDC;
constexpr uint8_t EC_CMD_EXIT_FLASH = 0xFE;   // a flash-mode frame of its own
constexpr uint8_t EC_CMD_AFTER_FLASH = 0xAE;  // what the second EC's firmware is sent after it

// Flash-mode frames: operation, serial-flash instruction, 24-bit address high byte first
// (its top byte is the 64 KiB block number). All frame bytes go to the command port.
constexpr uint8_t FLASH_OP_ERASE = 0x01;    // 0x01 0xD8 block 0x00 0x00
constexpr uint8_t FLASH_OP_PROGRAM = 0x02;  // 0x02 instruction block address15-8 0x00; data follows
constexpr uint8_t FLASH_OP_READ = 0x03;     // 0x03 block; data is read back in address order
constexpr uint8_t FLASH_OP_QUERY_ID = 0x04;           // -> flash maker code
constexpr uint8_t FLASH_OP_PROGRAM_SIGNATURE = 0x06;  // the next 1024 data bytes go to 0-1023

constexpr uint8_t SPI_BLOCK_ERASE = 0xD8;  // erase one 64 KiB block
// The serial flash's page program: the bytes that follow go in from the frame's address on.
// The instruction for every part but SST's.
constexpr uint8_t SPI_PAGE_PROGRAM = 0x02;
constexpr uint8_t SPI_AAI_WORD_PROGRAM = 0xAD;  // auto-address-increment, SST parts only
constexpr uint16_t FLASH_MAKER_SST = 0xBF;      // JEDEC maker code that takes 0xAD

constexpr uint8_t FLASH_BLOCK_SIGNATURE = 255;    // program-start "block" for the signature area
constexpr uint8_t FLASH_SIGNATURE_MIDDLE = 0x04;  // address 0x000400: block 0 after the signature

constexpr uint8_t EC_RAM_POWER_STATUS = 0x10;  // bit 0 set: AC adapter present
constexpr uint8_t EC_RAM_AC_PRESENT = 0x01;
// Both programs read this RAM byte once at start-up, right after the EC's version and project,
// and never look at the answer. Nothing tells what it holds or why it is asked for; the read is
// kept because the EC sees it, and with it the wait each program makes for its address byte.
constexpr uint8_t EC_RAM_STARTUP_BYTE = 0xDE;

constexpr uint8_t EC_TEXT_MAX = 16;  // project and version: at most 16 characters + NUL

struct EcInfo {
  char project[EC_TEXT_MAX + 1];
  char version[EC_TEXT_MAX + 1];
};

// How the address byte of the start-up RAM read is written: the main EC tool waits patiently,
// the second EC tool writes it as any other data byte.
enum class EcDataWrite : uint8_t { Plain, Patient };

uint8_t ec_read_ram(const EcChannel& channel, uint8_t address);
// The RAM read of EC_RAM_STARTUP_BYTE; the answer is returned, and no program uses it.
uint8_t ec_read_startup_byte(const EcChannel& channel, EcDataWrite address_write);

// String queries: up to 16 answer bytes, stopping at '$' (not kept); always NUL-terminated.
void ec_get_project(const EcChannel& channel, char text[EC_TEXT_MAX + 1]);
void ec_get_version(const EcChannel& channel, char text[EC_TEXT_MAX + 1]);

void ec_enter_flash(const EcChannel& channel);
void ec_exit_flash(const EcChannel& channel);
void ec_shutdown(const EcChannel& channel);
void ec_cold_boot(const EcChannel& channel);

void ec_flash_erase(const EcChannel& channel, uint8_t block);
// The instruction for program frames once the flash maker code is known.
uint8_t ec_program_instruction(uint16_t maker_code);
// Block 255 sends FLASH_OP_PROGRAM_SIGNATURE alone. With `signature_last`, block 0 starts at
// 0x000400: the signature area is programmed after everything else.
void ec_flash_program_start(const EcChannel& channel, uint8_t block, uint8_t instruction,
                            bool signature_last);
void ec_flash_read_start(const EcChannel& channel, uint8_t block);
uint8_t ec_query_flash_maker(const EcChannel& channel);
