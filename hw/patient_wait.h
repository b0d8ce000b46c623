// The patient wait both the EC mailbox and the keyboard controller use before a byte that must
// arrive: the input buffer is polled with a 1 ms pause after every busy read, and the byte is
// written after the wait whether or not the buffer emptied.
#pragma once

#include <stdint.h>

constexpr uint16_t PATIENT_PAUSE_LIMIT = 20000;  // 1 ms pauses beyond the first

// Reads `status_port` until the bits of `busy` are clear, pausing 1 ms after every busy read;
// gives up after PATIENT_PAUSE_LIMIT + 1 pauses.
void wait_input_taken_patiently(uint16_t status_port, uint8_t busy);
