#include "second_ec/block_pass.h"

#include "hw/ec_channel.h"
#include "hw/kbc.h"
#include "run/closing.h"

namespace {

constexpr uint32_t CHUNK = 4096;  // offsets are reported within their 4096-byte chunk

// Programs one half; 0 when the EC kept its input buffer full past the timed limit.
uint8_t program_half(SecondEcRun* run, const uint8_t* half, uint32_t step, uint16_t* column) {
  uint32_t counter = 0;
  for (uint32_t offset = 0; offset < HALF_SIZE; ++offset) {
    if (ec_send_data_timed(EC_SECONDARY, half[offset]) == EC_SEND_TIMEOUT) return 0;
    if (run->flash_bytes < run->tags.bytes_scanned) ++run->flash_bytes;
    if (++counter >= step) {
      counter = 0;
      move_to(static_cast<uint8_t>(*column), PROGRESS_ROW);
      print_text("\xDB");
      if (*column < PROGRESS_LAST_COLUMN) ++*column;
      show_at(POS_BYTE_COUNT.column, POS_BYTE_COUNT.row, "%-8.0f", run->flash_bytes);
    }
  }
  return 1;
}

// Bytes are shown widened as signed 8-bit values to 16 bits: 0xA5 prints as ffa5.
int16_t widened(uint8_t byte) {
  return static_cast<int8_t>(byte);
}

[[noreturn]] void stop_on_low_half_difference(SecondEcRun* run, uint32_t offset, uint8_t expected,
                                              uint8_t found) {
  show_at(5, POS_STATUS.row, "count %2d,str1[k2]%.2x, str3[k2]%.2x",
          static_cast<int32_t>(offset % CHUNK), widened(expected), widened(found));
  // The second EC stays in flash mode so that a new run can retry; the host gets its keyboard
  // interface back before the closing steps.
  kbc_send_command(KBC_CMD_ENABLE_KEYBOARD);
  close_run(run, EXIT_EC_FAILED);
}

void draw_verify_cell(uint16_t* column, uint8_t colour) {
  move_to(static_cast<uint8_t>(*column), PROGRESS_ROW);
  set_text_colour(colour);
  print_text("\xDB");
  if (*column < PROGRESS_LAST_COLUMN) ++*column;
}

}  // namespace

uint8_t program_and_verify_block(SecondEcRun* run) {
  set_text_colour(COLOUR_WHITE);
  reset_progress_row();
  const auto block = static_cast<uint8_t>(run->block);
  ec_flash_program_start(EC_SECONDARY, block, ec_program_instruction(run->maker_code), false);
  uint16_t column = PROGRESS_FIRST_COLUMN;
  set_text_colour(COLOUR_LIGHT_RED);
  show_at(POS_STATUS.column, POS_STATUS.row, "Program....  ");
  set_text_colour(COLOUR_YELLOW);

  const uint32_t step = run->tags.bytes_scanned / 74 + PROGRAM_STEP_EXTRA;
  if (program_half(run, run->image.halves[0], step, &column) == 0) return 0;
  if (program_half(run, run->image.halves[1], step, &column) == 0) return 0;
  show_at(POS_BYTE_COUNT.column, POS_BYTE_COUNT.row, "%-8.0f", run->flash_bytes);

  set_text_colour(COLOUR_LIGHT_RED);
  show_at(POS_STATUS.column, POS_STATUS.row, "Verify....   ");
  ec_flash_read_start(EC_SECONDARY, block);
  column = PROGRESS_FIRST_COLUMN;
  bool failed = false;

  uint32_t counter = 0;
  for (uint32_t offset = 0; offset < HALF_SIZE; ++offset) {
    const uint8_t byte = ec_read_data(EC_SECONDARY);
    run->readback.halves[0][offset] = byte;
    const uint8_t expected = run->image.halves[0][offset];
    if (byte != expected) stop_on_low_half_difference(run, offset, expected, byte);
    if (++counter >= VERIFY_STEP) {
      counter = 0;
      draw_verify_cell(&column, COLOUR_WHITE);
    }
  }

  counter = 0;
  bool mismatch = false;
  for (uint32_t offset = 0; offset < HALF_SIZE; ++offset) {
    const uint8_t byte = ec_read_data(EC_SECONDARY);
    run->readback.halves[1][offset] = byte;
    if (byte != run->image.halves[1][offset]) {
      failed = true;
      mismatch = true;
    }
    if (++counter >= VERIFY_STEP) {
      counter = 0;
      draw_verify_cell(&column, mismatch ? COLOUR_RED : COLOUR_WHITE);
      mismatch = false;
    }
  }

  move_to(static_cast<uint8_t>(POS_VERIFY_MARK.column + block), POS_VERIFY_MARK.row);
  set_text_colour(failed ? COLOUR_LIGHT_RED : COLOUR_YELLOW);
  print_text("*");
  return failed ? 0 : 1;
}
