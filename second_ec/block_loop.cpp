#include "second_ec/block_loop.h"

#include "hw/ec_channel.h"
#include "hw/kbc.h"
#include "platform/time.h"
#include "run/attempts.h"
#include "run/closing.h"

namespace {

constexpr int32_t BYTE_COUNT_END = 65535;

// Checkpoints "0" to "4.6" on the status line, each over the last: when a run stalls or the
// notebook stops, the one left on the screen tells a technician where it stopped (at a keyboard
// controller that takes minutes to give up, at an EC that no longer answers in flash mode).
void show_checkpoint(const SecondEcRun* run, const char* text) {
  trace_at(run->screen, POS_STATUS.column, POS_STATUS.row, text);
}

void quiesce_and_enter_flash_mode(SecondEcRun* run) {
  show_checkpoint(run, "0");
  if (!run->special_project) kbc_disable_keyboard();
  show_checkpoint(run, "1");
  if (!run->special_project) kbc_disable_aux();
  show_at(POS_STATUS.column, POS_STATUS.row, "2");  // shown even without the trace
  kbc_drain();
  // Fixed pauses, as nothing reports when the other side is ready: a byte still on its way from
  // the keyboard or mouse arrives before the controller is told to stop, the controller settles
  // before the EC leaves its normal work, and the EC is in flash mode before it is asked for its
  // flash maker. Their lengths are the DOS program's, kept because the virtual notebook cannot
  // tell whether a real EC would do with less.
  delay_ms(100);
  kbc_send_command(KBC_CMD_DISABLE_KEYBOARD);
  show_checkpoint(run, "3");
  delay_ms(500);
  ec_enter_flash(EC_SECONDARY);
  delay_ms(100);
  // The second EC's flash part is reached through the main EC, which knows its maker.
  run->program_instruction = ec_program_instruction(ec_query_flash_maker(EC_PRIMARY));
  show_checkpoint(run, "4");
  run->block = 0;
  set_text_colour(COLOUR_YELLOW);
}

}  // namespace

void flash_blocks(SecondEcRun* run) {
  quiesce_and_enter_flash_mode(run);
  int32_t taken = 0;  // file bytes read into the blocks so far
  for (;;) {
    show_checkpoint(run, "4.1");
    // Each block goes on from where the file stands: the first time through takes bytes
    // 0-65535. Whatever the file does not supply stays erased.
    if (!load_image(run->file, &run->image, &run->readback)) {
      // Once the whole image has been taken, a read that fails finds nothing that was to be
      // flashed: the loop ends as at the end of the file. Before that, nothing is flashed
      // that could not be read.
      if (run->block == 0 || taken < run->image.length) run->read_failed = true;
      break;
    }
    const uint16_t low = run->image.bytes_read[0];
    taken += low + run->image.bytes_read[1];
    if (low < HALF_SIZE && run->block > 0) break;
    show_checkpoint(run, "4.2");
    if (run->flash_bytes >= BYTE_COUNT_END) break;
    show_checkpoint(run, "4.3");
    show_at(static_cast<uint8_t>(POS_ERASE_MARK.column + run->block), POS_ERASE_MARK.row, "*");
    show_checkpoint(run, "4.4");
    show_checkpoint(run, "4.5");
    show_at(static_cast<uint8_t>(POS_PROGRAM_MARK.column + run->block), POS_PROGRAM_MARK.row, "*");
    show_checkpoint(run, "4.6");
    const auto block = static_cast<uint8_t>(run->block);
    erase_block(run, block);
    if (!program_with_attempts(run, block)) {
      run->flash_failed = true;
      break;
    }
    ++run->block;
  }
  release_halves(&run->image);
  release_halves(&run->readback);
}

void leave_flash_mode_and_report(SecondEcRun* run) {
  if (run->read_failed) {
    show_failure(READ_FAILED_MESSAGE);
  } else if (run->flash_failed) {
    show_flash_error();
  }
  leave_flash_mode(run);
  if (run->flash_failed || run->read_failed) return;
  show_flash_complete();
  show_power_message("Please Turn Off Your System !");
}
