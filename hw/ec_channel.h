// The host side of an EC mailbox: one data port and one command/status port, and the routines
// that move one byte each. They differ in what they wait for and for how long; that wait decides
// what happens when an EC is slow or stops answering in the middle of a flash.
#pragma once

#include <stdint.h>

constexpr uint8_t EC_STATUS_OBF = 0x01;  // output buffer full: a byte from the EC waits
constexpr uint8_t EC_STATUS_IBF = 0x02;  // input buffer full: the EC has not taken the last byte

constexpr uint16_t EC1_DATA_PORT = 0x62;     // primary EC channel (main EC)
constexpr uint16_t EC1_COMMAND_PORT = 0x66;  // write: command; read: status
constexpr uint16_t EC2_DATA_PORT = 0x68;     // secondary EC channel (second EC)
constexpr uint16_t EC2_COMMAND_PORT = 0x6C;

constexpr uint16_t EC_POLL_LIMIT = 30000;  // status reads beyond the first, no pause
constexpr int32_t EC_TIMED_LIMIT_S = 15;   // calendar seconds past the first reading

struct EcChannel {
  uint16_t data_port;
  uint16_t command_port;
};

constexpr EcChannel EC_PRIMARY{.data_port = EC1_DATA_PORT, .command_port = EC1_COMMAND_PORT};
constexpr EcChannel EC_SECONDARY{.data_port = EC2_DATA_PORT, .command_port = EC2_COMMAND_PORT};

// Results of ec_send_data_timed.
constexpr uint8_t EC_SEND_OK = 0;
constexpr uint8_t EC_SEND_TIMEOUT = 2;

// Waits for IBF clear (at most 30001 status reads), then writes the command byte anyway.
void ec_send_command(const EcChannel& channel, uint8_t byte);

// Waits for IBF clear (at most 30001 status reads), then writes the data byte anyway. A dead EC
// must not hang the machine with the keyboard masked, so this wait is bounded too.
void ec_send_data(const EcChannel& channel, uint8_t byte);

// Waits for IBF clear until the calendar clock is more than 15 s past its first reading; then
// gives up without writing and returns EC_SEND_TIMEOUT. EC_SEND_OK when the byte was written.
uint8_t ec_send_data_timed(const EcChannel& channel, uint8_t byte);

// Waits patiently for IBF clear (hw/patient_wait.h), then writes the data byte anyway.
void ec_send_data_patient(const EcChannel& channel, uint8_t byte);

// Waits for OBF set (at most 30001 status reads), then reads the data port anyway: a wait that
// ran out returns whatever the port holds.
uint8_t ec_read_data(const EcChannel& channel);

// The same wait and read, and whether the EC had the byte ready: false when the wait ran out,
// and `byte` is only whatever the port held. For reads whose bytes are kept, not compared.
bool ec_read_data_checked(const EcChannel& channel, uint8_t* byte);

// The same wait and read, the byte in the low 8 bits; a wait that ran out adds EC_READ_RAN_OUT
// to whatever the port held. One comparison with an expected byte finds a wrong byte and a
// missing one alike: for byte loops that compare what they read.
constexpr uint16_t EC_READ_RAN_OUT = 0x100;
uint16_t ec_read_data_flagged(const EcChannel& channel);

// Reads the data port once and throws the byte away: a stale answer is not taken for a new one.
void ec_drain(const EcChannel& channel);
