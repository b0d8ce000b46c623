#include "main_ec/read_check.h"

#include "hw/ec_channel.h"
#include "hw/ec_commands.h"
#include "image/rom_image.h"

ReadCheck check_read_back(uint8_t* const latest[2], uint8_t* const earlier[2]) {
  for (uint8_t pass = 0; pass < READ_CHECK_PASSES; ++pass) {
    // Every pass reads the whole 64 KiB from a new read frame, as the first did: the EC gives
    // the bytes in address order, and a stream is never cut short, so no EC is asked for
    // anything it was not asked for before.
    ec_flash_read_start(EC_PRIMARY, 0);
    bool differs = false;
    for (uint8_t half = 0; half < 2; ++half) {
      uint8_t* const last = latest[half];
      uint8_t* const before = earlier[half];
      for (uint32_t offset = 0; offset < HALF_SIZE; ++offset) {
        uint8_t byte = 0;
        if (!ec_read_data_checked(EC_PRIMARY, &byte)) return ReadCheck::NoAnswer;
        // Settled when its two reads before this one agreed; the first check has no such pair.
        if (pass > 0 && last[offset] == before[offset]) continue;
        before[offset] = last[offset];
        last[offset] = byte;
        if (byte != before[offset]) differs = true;
      }
    }
    if (!differs) return ReadCheck::Agreed;
  }
  return ReadCheck::KeptDiffering;
}
