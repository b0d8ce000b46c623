#include "hw/ec_channel.h"

#include "hw/patient_wait.h"
#include "platform/ports.h"
#include "platform/time.h"

namespace {

// Reads the status until `mask` shows `wanted`, at most EC_POLL_LIMIT + 1 times, no pause.
// False when it never did.
bool poll_status(const EcChannel& channel, uint8_t mask, uint8_t wanted) {
  uint16_t count = 0;
  while ((port_in8(channel.command_port) & mask) != wanted) {
    if (++count > EC_POLL_LIMIT) return false;
  }
  return true;
}

}  // namespace

void ec_send_command(const EcChannel& channel, uint8_t byte) {
  poll_status(channel, EC_STATUS_IBF, 0);
  port_out8(channel.command_port, byte);
}

void ec_send_data(const EcChannel& channel, uint8_t byte) {
  poll_status(channel, EC_STATUS_IBF, 0);
  port_out8(channel.data_port, byte);
}

uint8_t ec_send_data_timed(const EcChannel& channel, uint8_t byte) {
  const int32_t start = clock_seconds();
  while ((port_in8(channel.command_port) & EC_STATUS_IBF) != 0) {
    // A signed 32-bit difference: once the clock is set back it is negative, so the wait goes
    // on until the clock is again more than the limit past the first reading. The time the
    // clock was set back by is added to the wait, not lost from it.
    const auto elapsed =
        static_cast<int32_t>(static_cast<uint32_t>(clock_seconds()) - static_cast<uint32_t>(start));
    if (elapsed > EC_TIMED_LIMIT_S) return EC_SEND_TIMEOUT;
  }
  port_out8(channel.data_port, byte);
  return EC_SEND_OK;
}

void ec_send_data_patient(const EcChannel& channel, uint8_t byte) {
  wait_input_taken_patiently(channel.command_port, EC_STATUS_IBF);
  port_out8(channel.data_port, byte);
}

uint8_t ec_read_data(const EcChannel& channel) {
  poll_status(channel, EC_STATUS_OBF, EC_STATUS_OBF);
  return port_in8(channel.data_port);
}

bool ec_read_data_checked(const EcChannel& channel, uint8_t* byte) {
  const uint16_t read = ec_read_data_flagged(channel);
  *byte = static_cast<uint8_t>(read);
  return (read & EC_READ_RAN_OUT) == 0;
}

uint16_t ec_read_data_flagged(const EcChannel& channel) {
  // The answered read ends with the port read, which a compiler can make a jump.
  if (!poll_status(channel, EC_STATUS_OBF, EC_STATUS_OBF)) {
    return static_cast<uint16_t>(EC_READ_RAN_OUT | port_in8(channel.data_port));
  }
  return port_in8(channel.data_port);
}

void ec_drain(const EcChannel& channel) {
  port_in8(channel.data_port);
}
