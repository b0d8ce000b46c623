#include "run/attempts.h"

#include "platform/time.h"
#include "run/passes.h"

namespace {

// After the erase, before the first program frame: the EC does not report when its flash part
// has finished erasing the block, so the first attempt waits a fixed time (the DOS program's).
constexpr uint16_t FIRST_ATTEMPT_PAUSE_MS = 1000;

}  // namespace

void erase_block(const Run* run, uint8_t block) {
  show_at(POS_STATUS.column, POS_STATUS.row, "Waitting Erase..... ");
  ec_flash_erase(run->profile->channel, block);
  wipe_status();
}

bool program_with_attempts(Run* run, uint8_t block) {
  const RetryRule& retry = run->profile->retry;
  const int32_t bytes_before = run->flash_bytes;
  delay_ms(FIRST_ATTEMPT_PAUSE_MS);
  for (uint8_t attempt = 1;; ++attempt) {
    if (program_and_verify(run, block)) return true;
    const bool last = attempt >= run->profile->attempt_limit;
    if (last && !retry.erase_after_last) return false;
    run->flash_bytes = bytes_before;
    ec_flash_erase(run->profile->channel, block);
    if (retry.notice != nullptr) {
      wipe_status();
      show_at(POS_STATUS.column, POS_STATUS.row, "%s", retry.notice);
      delay_ms(retry.notice_pause_ms);
    }
    if (last) return false;
  }
}
