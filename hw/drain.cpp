/*
 * Reads the keyboard controller and the rule's EC data port once each per round, in the rule's
 * order and with its pauses.
 */
#include "hw/drain.h"

#include "hw/kbc.h"
#include "platform/time.h"

namespace {

// A zero pause skips delay_ms altogether.
void pause(uint16_t ms) {
  if (ms != 0) delay_ms(ms);
}

}  // namespace

void drain_stale_bytes(const DrainRule& rule) {
  const bool kbc_first = rule.order == DrainOrder::KbcFirst;
  for (uint8_t i = 0; i < rule.rounds; ++i) {
    if (kbc_first) {
      kbc_drain();
    } else {
      ec_drain(rule.channel);
    }
    pause(rule.pause_between_ms);
    if (kbc_first) {
      ec_drain(rule.channel);
    } else {
      kbc_drain();
    }
    pause(rule.pause_after_ms);
  }
}
