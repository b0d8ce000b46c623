#include "hw/kbc.h"

#include "hw/patient_wait.h"
#include "platform/ports.h"
#include "platform/time.h"

namespace {

// Waits for the device's answer and reads it (the byte is not examined). 1 when one came.
uint8_t read_answer() {
  for (uint16_t i = 0; i < KBC_ANSWER_READS; ++i) {
    if ((port_in8(KBC_COMMAND_PORT) & KBC_STATUS_OBF) != 0) {
      port_in8(KBC_DATA_PORT);
      return 1;
    }
    delay_ms(1);
  }
  return 0;
}

}  // namespace

uint8_t kbc_wait_input_empty() {
  for (uint32_t i = 0; i < KBC_INPUT_WAIT_READS; ++i) {
    if ((port_in8(KBC_COMMAND_PORT) & KBC_STATUS_IBF) == 0) return 1;
    delay_ms(1);
  }
  return 0;
}

void kbc_disable_keyboard() {
  for (uint8_t attempt = 0; attempt < KBC_ATTEMPTS; ++attempt) {
    if (kbc_wait_input_empty() == 0) continue;
    port_out8(KBC_DATA_PORT, KBD_CMD_DISABLE);
    if (read_answer() != 0) return;  // no answer: send 0xF5 again
  }
}

void kbc_disable_aux() {
  for (uint8_t attempt = 0; attempt < KBC_ATTEMPTS; ++attempt) {
    // A first wait that runs out only skips the 0xD4; the attempt goes on.
    if (kbc_wait_input_empty() != 0) port_out8(KBC_COMMAND_PORT, KBC_CMD_WRITE_AUX);
    if (kbc_wait_input_empty() == 0) continue;
    port_out8(KBC_DATA_PORT, KBD_CMD_DISABLE);
    if (read_answer() != 0) return;
  }
}

void kbc_enable_keyboard() {
  // 0xF4 is sent at most once: the attempts only repeat the wait for the input buffer.
  for (uint8_t attempt = 0; attempt < KBC_ATTEMPTS; ++attempt) {
    if (kbc_wait_input_empty() == 0) continue;
    port_out8(KBC_DATA_PORT, KBD_CMD_ENABLE);
    read_answer();
    return;
  }
}

void kbc_send_command(uint8_t byte) {
  wait_input_taken_patiently(KBC_COMMAND_PORT, KBC_STATUS_IBF);
  port_out8(KBC_COMMAND_PORT, byte);
}

void kbc_drain() {
  port_in8(KBC_DATA_PORT);
}
