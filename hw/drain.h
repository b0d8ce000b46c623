// Emptying the host's input side before a conversation: bytes left in the keyboard controller or
// an EC's output buffer would be taken for answers. The bytes read are thrown away.
#pragma once

#include <stdint.h>

#include "hw/ec_channel.h"

enum class DrainOrder : uint8_t { KbcFirst, EcFirst };

struct DrainRule {
  EcChannel channel;  // whose data port is read
  DrainOrder order;
  uint8_t rounds;
  uint16_t pause_between_ms;  // after the first read of a round; 0: none
  uint16_t pause_after_ms;    // after the second read of a round; 0: none
};

// Reads the keyboard controller's and the channel's data port once per round, in the rule's
// order and with its pauses.
void drain_stale_bytes(const DrainRule& rule);
