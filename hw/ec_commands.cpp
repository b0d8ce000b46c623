/*
 * Builds each EC request from the mailbox routines: command bytes and every flash-mode frame byte
 * go to the command port, while RAM addresses and cold-boot arguments go to the data port. Answers
 * come through ec_read_data, which returns whatever the port holds once its wait runs out, so no
 * request here reports a missing byte. ec_program_instruction picks the instruction that
 * ec_flash_program_start puts in a program frame.
 */
#include "hw/ec_commands.h"

namespace {

// A silent EC still costs 16 bounded port reads, since each ec_read_data returns the port's byte
// after its wait runs out.
void get_text(const EcChannel& channel, uint8_t command, char text[EC_TEXT_MAX + 1]) {
  ec_send_command(channel, command);
  uint8_t count = 0;
  while (count < EC_TEXT_MAX) {
    const auto byte = static_cast<char>(ec_read_data(channel));
    text[count] = byte;
    if (byte == '$') break;
    ++count;
  }
  text[count] = '\0';  // over the '$', or the 17th byte when no '$' came
}

}  // namespace

uint8_t ec_read_ram(const EcChannel& channel, uint8_t address) {
  ec_send_command(channel, EC_CMD_READ_RAM);
  ec_send_data(channel, address);
  return ec_read_data(channel);
}

uint8_t ec_read_startup_byte(const EcChannel& channel, EcDataWrite address_write) {
  ec_send_command(channel, EC_CMD_READ_RAM);
  // Only the wait before the address byte differs between the two tools; the command and the
  // answer read are the same.
  if (address_write == EcDataWrite::Patient) {
    ec_send_data_patient(channel, EC_RAM_STARTUP_BYTE);
  } else {
    ec_send_data(channel, EC_RAM_STARTUP_BYTE);
  }
  return ec_read_data(channel);
}

void ec_get_project(const EcChannel& channel, char text[EC_TEXT_MAX + 1]) {
  get_text(channel, EC_CMD_GET_PROJECT, text);
}

void ec_get_version(const EcChannel& channel, char text[EC_TEXT_MAX + 1]) {
  get_text(channel, EC_CMD_GET_VERSION, text);
}

void ec_enter_flash(const EcChannel& channel) {
  ec_send_command(channel, EC_CMD_ENTER_FLASH);
}
void ec_exit_flash(const EcChannel& channel) {
  ec_send_command(channel, EC_CMD_EXIT_FLASH);
}
void ec_shutdown(const EcChannel& channel) {
  ec_send_command(channel, EC_CMD_SHUTDOWN);
}

void ec_cold_boot(const EcChannel& channel) {
  ec_send_command(channel, EC_CMD_COLD_BOOT);
  ec_send_data(channel, 0x00);
  ec_send_data(channel, 0x03);
}

void ec_flash_erase(const EcChannel& channel, uint8_t block) {
  // Every frame byte goes through ec_send_command, the block number included; the two zeros are
  // the address's middle and low bytes.
  ec_send_command(channel, FLASH_OP_ERASE);
  ec_send_command(channel, SPI_BLOCK_ERASE);
  ec_send_command(channel, block);
  ec_send_command(channel, 0x00);
  ec_send_command(channel, 0x00);
}

uint8_t ec_program_instruction(uint16_t maker_code) {
  return maker_code == FLASH_MAKER_SST ? SPI_AAI_WORD_PROGRAM : SPI_PAGE_PROGRAM;
}

void ec_flash_program_start(const EcChannel& channel, uint8_t block, uint8_t instruction,
                            bool signature_last) {
  // The signature area takes a one-byte frame with no instruction and no address.
  if (block == FLASH_BLOCK_SIGNATURE) {
    ec_send_command(channel, FLASH_OP_PROGRAM_SIGNATURE);
    return;
  }
  ec_send_command(channel, FLASH_OP_PROGRAM);
  ec_send_command(channel, instruction);
  ec_send_command(channel, block);
  // For block 0 with signature_last this middle address byte is 0x04, so the frame 02 instruction
  // 00 04 00 starts at 0x000400.
  ec_send_command(channel, block == 0 && signature_last ? FLASH_SIGNATURE_MIDDLE : 0x00);
  ec_send_command(channel, 0x00);
}

void ec_flash_read_start(const EcChannel& channel, uint8_t block) {
  ec_send_command(channel, FLASH_OP_READ);
  ec_send_command(channel, block);
}

uint8_t ec_query_flash_maker(const EcChannel& channel) {
  ec_send_command(channel, FLASH_OP_QUERY_ID);
  return ec_read_data(channel);
}
