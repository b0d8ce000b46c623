#include "run/closing.h"

#include "hw/kbc.h"
#include "platform/exit.h"
#include "platform/time.h"
#include "run/exit_status.h"

namespace {

// The EC is back at its normal work before it is sent anything else; nothing reports when.
constexpr uint16_t AFTER_EXIT_FLASH_MS = 100;

}  // namespace

void leave_flash_mode(const Run* run) {
  ec_exit_flash(run->profile->channel);
  delay_ms(AFTER_EXIT_FLASH_MS);
  // The keyboard controller gets its own command, or the keyboard interface would stay
  // disabled after the program.
  if (run->profile->sends_after_flash) ec_send_command(run->profile->channel, EC_CMD_AFTER_FLASH);
  kbc_send_command(KBC_CMD_ENABLE_KEYBOARD);
}

void close_run(Run* run, int status) {
  if (run->profile->closing_pause_ms != 0) {
    move_to(POS_POWER_MESSAGE.column, POS_POWER_MESSAGE.row);
    delay_ms(run->profile->closing_pause_ms);
  }
  restore_keyboard_and_screen();
  release_image_work(&run->file, &run->image, &run->readback);
  program_exit(status);
}

void refuse(Run* run, const char* message) {
  show_failure(message);
  close_run(run, EXIT_REFUSED);
}

void show_failure(const char* text) {
  set_text_colour(COLOUR_LIGHT_RED);
  show_at(POS_STATUS.column, POS_STATUS.row, "%s", text);
}

void show_flash_error() {
  show_failure("Flash Error !");
}

void show_flash_complete() {
  set_text_colour(COLOUR_YELLOW);
  show_at(POS_STATUS.column, POS_STATUS.row, "Flash Completely !");
}

void show_power_message(const char* text) {
  set_text_background(COLOUR_BLACK);
  show_at(POS_POWER_MESSAGE.column, POS_POWER_MESSAGE.row, "%s", text);
}
