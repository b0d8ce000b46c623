// The 8042 keyboard controller's host interface, as the model answers it and the trace decoder
// names it: its ports, status bits, controller commands and the bytes of the devices behind it.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint16_t KBC_DATA_PORT = 0x60;     // bytes to and from the keyboard or aux device
constexpr uint16_t KBC_COMMAND_PORT = 0x64;  // controller commands written, status read

constexpr uint8_t KBC_STATUS_OBF = 0x01;      // a byte waits in port 0x60
constexpr uint8_t KBC_STATUS_IBF = 0x02;      // the controller has not taken the last byte
constexpr uint8_t KBC_STATUS_SYSTEM = 0x04;   // self-test passed (set by the BIOS)
constexpr uint8_t KBC_STATUS_AUX_OBF = 0x20;  // the waiting byte comes from the aux device

// Controller commands (command port).
constexpr uint8_t KBC_CMD_DISABLE_AUX = 0xA7;       // the aux interface is switched off
constexpr uint8_t KBC_CMD_ENABLE_AUX = 0xA8;        // the aux interface is switched on
constexpr uint8_t KBC_CMD_DISABLE_KEYBOARD = 0xAD;  // the keyboard interface is switched off
constexpr uint8_t KBC_CMD_ENABLE_KEYBOARD = 0xAE;   // the keyboard interface is switched on
constexpr uint8_t KBC_CMD_WRITE_AUX = 0xD4;         // the next data byte goes to the aux device

// Commands to the keyboard or aux device (data port), and its answers.
constexpr uint8_t PS2_CMD_ENABLE = 0xF4;    // start scanning or reporting
constexpr uint8_t PS2_CMD_DISABLE = 0xF5;   // stop scanning or reporting
constexpr uint8_t PS2_CMD_RESET = 0xFF;     // reset and self-test
constexpr uint8_t PS2_ACK = 0xFA;           // the command was taken
constexpr uint8_t PS2_RESEND = 0xFE;        // the command was not understood
constexpr uint8_t PS2_SELF_TEST_OK = 0xAA;  // after PS2_ACK to a reset

}  // namespace sim
