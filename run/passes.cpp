#include "run/passes.h"

#include "hw/kbc.h"
#include "run/closing.h"
#include "run/exit_status.h"

namespace {

constexpr uint32_t DIAGNOSTIC_CHUNK = 4096;  // offsets are reported within their 4096-byte chunk
// One right of the status texts at column 4: where the DOS program put the diagnostic, kept so
// that the screen reads as it always has for whoever compares it with an earlier run.
constexpr uint8_t DIAGNOSTIC_COLUMN = 5;

uint32_t meter_base(const Run* run) {
  return run->profile->meter_base == MeterBase::ImageLength
             ? static_cast<uint32_t>(run->image.length)
             : run->tags.bytes_scanned;
}

// Bytes are shown widened as signed 8-bit values to 16 bits: 0xA5 prints as ffa5.
int16_t widened(uint8_t byte) {
  return static_cast<int8_t>(byte);
}

[[noreturn]] void stop_in_flash_mode(Run* run, uint32_t offset, uint8_t expected, uint8_t found) {
  show_at(DIAGNOSTIC_COLUMN, POS_STATUS.row, "count %2d,str1[k2]%.2x, str3[k2]%.2x",
          static_cast<int32_t>(offset % DIAGNOSTIC_CHUNK), widened(expected), widened(found));
  // The EC stays in flash mode so that a new run can retry; the host gets its keyboard
  // interface back before the closing steps.
  kbc_send_command(KBC_CMD_ENABLE_KEYBOARD);
  close_run(run, EXIT_EC_FAILED);
}

enum class HalfVerdict : uint8_t { Same, Differs, NoAnswer };

// Reads one half into the read-back and compares it with the image. A read that ran out of its
// wait is a difference at its offset, and the half ends there: an EC that stopped answering
// would only make every further read wait out its bound. The meter is worked on in a copy,
// which the byte loop can keep in registers.
HalfVerdict verify_half(Run* run, const uint8_t* image_half, uint8_t* readback_half,
                        bool low_half) {
  const RunProfile& profile = *run->profile;
  const EcChannel channel = profile.channel;
  const bool stops = low_half && profile.low_half_difference == LowHalfDifference::StopsInFlashMode;
  ProgressMeter meter = run->meter;
  start_meter_stretch(&meter, profile.verify_meter, meter_base(run));
  HalfVerdict verdict = HalfVerdict::Same;
  bool mismatch = false;
  for (uint32_t offset = 0; offset < HALF_SIZE; ++offset) {
    // A read that ran out of its wait never equals an image byte.
    const uint16_t read = ec_read_data_flagged(channel);
    const auto byte = static_cast<uint8_t>(read);
    readback_half[offset] = byte;
    if (read != image_half[offset]) {
      // The diagnostic shows what the port held.
      if (stops) stop_in_flash_mode(run, offset, image_half[offset], byte);
      if ((read & EC_READ_RAN_OUT) != 0) {
        verdict = HalfVerdict::NoAnswer;
        break;
      }
      verdict = HalfVerdict::Differs;
      mismatch = true;
    }
    if (meter_cell_due(&meter)) {
      // A red cell: some byte since the previous cell differed, this one included.
      set_text_colour(mismatch ? COLOUR_RED : COLOUR_WHITE);
      mismatch = false;
      draw_meter_cell(&meter);
    }
  }
  run->meter = meter;
  return verdict;
}

void send_program_frame(const Run* run, uint8_t block) {
  ec_flash_program_start(run->profile->channel, block, run->program_instruction,
                         run->signature_last);
}

void show_program_notice() {
  set_text_colour(COLOUR_LIGHT_RED);
  show_at(POS_STATUS.column, POS_STATUS.row, "Program....  ");
  set_text_colour(COLOUR_YELLOW);
}

bool program_pass(Run* run, uint8_t block) {
  const bool signature_last = run->signature_last;
  for (uint8_t k = 0; k < run->image.half_count; ++k) {
    if (k % 2 == 0 && k > 0) send_program_frame(run, static_cast<uint8_t>(block + k / 2));
    const uint32_t first = signature_last && k == 0 ? SIGNATURE_SIZE : 0;
    if (!program_half(run, run->image.halves[k], first, HALF_SIZE)) return false;
  }
  if (signature_last) {
    ec_flash_program_start(run->profile->channel, FLASH_BLOCK_SIGNATURE, run->program_instruction,
                           true);
    if (!program_half(run, run->image.halves[0], 0, SIGNATURE_SIZE)) return false;
  }
  return true;
}

// True when every byte read back equals the image. A read that ran out of its wait ends the
// pass, and with it the attempt.
bool verify_pass(Run* run, uint8_t block) {
  bool failed = false;
  for (uint8_t k = 0; k < run->image.half_count; ++k) {
    if (k % 2 == 0) ec_flash_read_start(run->profile->channel, static_cast<uint8_t>(block + k / 2));
    switch (verify_half(run, run->image.halves[k], run->readback.halves[k], k % 2 == 0)) {
      case HalfVerdict::Same:
        break;
      case HalfVerdict::Differs:
        failed = true;
        break;
      case HalfVerdict::NoAnswer:
        return false;
    }
  }
  return !failed;
}

}  // namespace

// The meter and the byte count are worked on in copies, which the byte loop can keep in
// registers, and stored back at the end.
bool program_half(Run* run, const uint8_t* source, uint32_t first, uint32_t end) {
  const RunProfile& profile = *run->profile;
  const ImageByteSend send = profile.send_image_byte;
  const EcChannel channel = profile.channel;
  const uint32_t base = meter_base(run);
  ProgressMeter meter = run->meter;
  start_meter_stretch(&meter, profile.program_meter, base);
  int32_t flash_bytes = run->flash_bytes;
  bool sent = true;
  for (uint32_t offset = first; offset < end; ++offset) {
    if (send(channel, source[offset]) == EC_SEND_TIMEOUT) {
      sent = false;
      break;
    }
    if (static_cast<uint32_t>(flash_bytes) < base) ++flash_bytes;
    if (meter_cell_due(&meter)) {
      draw_meter_cell(&meter);
      show_at(POS_BYTE_COUNT.column, POS_BYTE_COUNT.row, profile.byte_count_format, flash_bytes);
    }
  }
  run->meter = meter;
  run->flash_bytes = flash_bytes;
  return sent;
}

bool program_and_verify(Run* run, uint8_t block) {
  set_text_colour(COLOUR_WHITE);
  reset_progress_row();
  if (run->profile->program_frame_first) send_program_frame(run, block);
  start_meter_row(&run->meter);
  show_program_notice();
  if (!run->profile->program_frame_first) send_program_frame(run, block);
  if (!program_pass(run, block)) return false;
  // Left-aligned in 8 columns, so no digit of an earlier value stays visible.
  show_at(POS_BYTE_COUNT.column, POS_BYTE_COUNT.row, run->profile->final_byte_count_format,
          run->flash_bytes);

  set_text_colour(COLOUR_LIGHT_RED);
  show_at(POS_STATUS.column, POS_STATUS.row, "Verify....   ");
  start_meter_row(&run->meter);
  const bool verified = verify_pass(run, block);
  move_to(static_cast<uint8_t>(POS_VERIFY_MARK.column + block), POS_VERIFY_MARK.row);
  set_text_colour(verified ? COLOUR_YELLOW : COLOUR_LIGHT_RED);
  print_text("*");
  return verified;
}
