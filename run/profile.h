// What differs between the two programs in the run they share, as data: each program hands its
// profile to init_run, and the run layer looks at nothing else to tell them apart.
#pragma once

#include <stdint.h>

#include "hw/ec_channel.h"
#include "hw/ec_commands.h"
#include "screen/screen.h"

// Program-and-verify attempts at a block before "Flash Error !", in both programs.
constexpr uint8_t MAX_ATTEMPTS = 11;

// What a "No" to an identity question does: end the run at once, or note the refusal and ask
// the remaining questions first.
enum class IdentityRefusal : uint8_t { EndsRun, AskOn };

struct RunProfile {
  Screen screen;                 // banner, trace format, what a "No" does to IRQ1
  EcChannel channel;             // the EC that is flashed and asked for its identity
  EcDataWrite de_address_write;  // how the address of the 0xDE read goes to the main EC
  IdentityRefusal identity_refusal;
  const char* no_scan_buffer_text;  // yellow on the status line, then refused; nullptr: the
                                    // logo page stays and the untagged image is refused later
  bool shows_scan_sum;              // the info page shows the tag scan's sum
  const char* no_memory_text;       // when the halves cannot be obtained; nullptr: refused quietly
  uint16_t closing_pause_ms;        // with the cursor on the power message row; 0: none
};
