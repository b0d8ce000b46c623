// What differs between the two programs in the run they share, as data: each program hands its
// profile to init_run, and the run layer looks at nothing else to tell them apart.
#pragma once

#include <stdint.h>

#include "hw/ec_channel.h"
#include "hw/ec_commands.h"
#include "run/meter.h"
#include "screen/screen.h"

// What a "No" to an identity question does: end the run at once, or note the refusal and ask
// the remaining questions first.
enum class IdentityRefusal : uint8_t { EndsRun, AskOn };

// What the program meter spreads over its cells, and what the flash byte count counts up to.
enum class MeterBase : uint8_t { ImageLength, BytesScanned };

// What a byte of a block's low half that reads back wrong does: count as a failed verify, or
// stop the run in flash mode with a diagnostic, so that a new run can retry.
enum class LowHalfDifference : uint8_t { FailsVerify, StopsInFlashMode };

// What follows a failed attempt: an erase before the next one (and after the last too, when
// `erase_after_last`), and a notice on the status line with a pause after it.
struct RetryRule {
  bool erase_after_last;
  const char* notice;  // nullptr: none
  uint16_t notice_pause_ms;
};

// The mailbox routine that carries the image's bytes, and so the wait before each: EC_SEND_OK,
// or EC_SEND_TIMEOUT when the byte was not written and the attempt ends.
using ImageByteSend = uint8_t (*)(const EcChannel& channel, uint8_t byte);

struct RunProfile {
  Screen screen;      // banner, trace format, what a "No" does to IRQ1
  EcChannel channel;  // the EC that is flashed and asked for its identity
  ImageByteSend send_image_byte;
  EcDataWrite startup_address_write;  // how the address of the start-up RAM read goes out
  IdentityRefusal identity_refusal;
  const char* no_scan_buffer_text;  // yellow on the status line, then refused; nullptr: the
                                    // logo page stays and the untagged image is refused later
  bool shows_scan_sum;              // the info page shows the tag scan's sum
  const char* no_memory_text;       // when the halves cannot be obtained; nullptr: refused quietly
  bool sends_after_flash;           // EC_CMD_AFTER_FLASH follows the leaving of flash mode
  uint16_t closing_pause_ms;        // with the cursor on the power message row; 0: none
  MeterBase meter_base;
  MeterRule program_meter;              // restarted at every half
  MeterRule verify_meter;               // restarted at every half
  const char* byte_count_format;        // "Flash Bytes" after each program cell
  const char* final_byte_count_format;  // and once after the program pass
  bool program_frame_first;             // the program frame goes out before "Program...." is shown
  LowHalfDifference low_half_difference;
  uint8_t attempt_limit;
  RetryRule retry;
};
