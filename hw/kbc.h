// The 8042 keyboard controller and the devices behind it: telling the keyboard and the
// auxiliary device to stop (and the keyboard to start again), and the controller's own commands.
// No result is examined by any caller; the waits and retry counts are the behaviour.
#pragma once

#include <stdint.h>

constexpr uint16_t KBC_DATA_PORT = 0x60;
constexpr uint16_t KBC_COMMAND_PORT = 0x64;  // write: command; read: status
constexpr uint8_t KBC_STATUS_OBF = 0x01;     // a byte waits in port 0x60
constexpr uint8_t KBC_STATUS_IBF = 0x02;     // the controller has not taken the last byte

constexpr uint8_t KBC_CMD_DISABLE_KEYBOARD = 0xAD;  // keyboard interface off
constexpr uint8_t KBC_CMD_ENABLE_KEYBOARD = 0xAE;   // keyboard interface on
constexpr uint8_t KBC_CMD_WRITE_AUX = 0xD4;         // next data byte goes to the aux device
constexpr uint8_t KBD_CMD_ENABLE = 0xF4;            // device: enable scanning
constexpr uint8_t KBD_CMD_DISABLE = 0xF5;           // device: disable scanning / reporting

constexpr uint32_t KBC_INPUT_WAIT_READS = 150000;  // 15 runs of 10000, 1 ms after each busy read
constexpr uint16_t KBC_ANSWER_READS = 10000;       // 1 ms after each empty read
constexpr uint8_t KBC_ATTEMPTS = 3;

// 1 when IBF was seen clear, 0 after 150000 busy reads (about 150 s).
uint8_t kbc_wait_input_empty();
void kbc_disable_keyboard();
void kbc_disable_aux();
void kbc_enable_keyboard();
// Writes the byte to port 0x64 after the patient wait (hw/patient_wait.h), also when it ran out.
void kbc_send_command(uint8_t byte);
// Reads port 0x60 once and throws the byte away.
void kbc_drain();
