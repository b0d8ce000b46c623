#include "hw/patient_wait.h"

#include "platform/ports.h"
#include "platform/time.h"

void wait_input_taken_patiently(uint16_t status_port, uint8_t busy) {
  uint16_t count = 0;
  while ((port_in8(status_port) & busy) != 0) {
    ++count;
    delay_ms(1);
    if (count > PATIENT_PAUSE_LIMIT) break;
  }
}
