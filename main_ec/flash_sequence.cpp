#include "main_ec/flash_sequence.h"

#include "hw/drain.h"
#include "hw/ec_channel.h"
#include "hw/kbc.h"
#include "hw/pic.h"
#include "image/autoload.h"
#include "main_ec/read_back.h"
#include "platform/shell.h"
#include "platform/time.h"
#include "run/attempts.h"
#include "run/closing.h"

namespace {

constexpr char DEFAULT_USB_OFF_COMMAND[] = "HUBNAP21.EXE";
constexpr uint8_t DEFAULT_COUNTDOWN = 5;
// Stale bytes in the keyboard controller and the EC would be taken for answers.
constexpr DrainRule FLASH_MODE_DRAIN{.channel = EC_PRIMARY,
                                     .order = DrainOrder::KbcFirst,
                                     .rounds = 10,
                                     .pause_between_ms = 1,
                                     .pause_after_ms = 1};

const char* power_message(PowerAction action) {
  switch (action) {
    case PowerAction::ColdBoot:
      return "System will auto cold boot......";
    case PowerAction::StayInDos:
      return "Please Turn Off Your System by yourslef!";
    case PowerAction::Shutdown:
      break;
  }
  return "System will auto shutdown......";
}

void quiesce_keyboard(const FlashRun* run) {
  pic_mask_keyboard();  // again: a prompt may have unmasked it
  if (!run->special_project) {
    kbc_disable_keyboard();
    kbc_disable_aux();
  }
  kbc_drain();
  delay_ms(100);  // a byte still on its way from the keyboard or mouse arrives and is drained
  kbc_drain();
  kbc_send_command(KBC_CMD_DISABLE_KEYBOARD);  // until leave_flash_mode
}

void erase_block_0(const FlashRun* run) {
  show_at(POS_ERASE_MARK.column, POS_ERASE_MARK.row, "*");
  erase_block(run, 0);  // block 0 only, also in the 128 KiB mode
}

void countdown_and_power(const FlashRun* run) {
  const PowerAction action = run->options.power_action;
  if (action == PowerAction::StayInDos) return;
  uint8_t seconds =
      run->options.countdown_seconds == 0 ? DEFAULT_COUNTDOWN : run->options.countdown_seconds;
  for (; seconds > 0; --seconds) {
    show_at(POS_NOTICE.column, POS_NOTICE.row,
            "Down count to shutdown,  Waitting (%d) second(s) .....", seconds);
    delay_ms(1000);
  }
  if (action == PowerAction::ColdBoot) ec_cold_boot(EC_PRIMARY);
  ec_shutdown(EC_PRIMARY);
  delay_ms(1000);
  show_at(POS_NOTICE.column, POS_NOTICE.row,
          "In current system, Please kindly Waitting for 3 seconds to shutdown");
}

void run_usb_off_tool(const FlashRun* run) {
  const bool given = run->options.usb_off_command[0] != '\0';
  if (given) {
    show_trace_text(run->screen, POS_STATUS.column, POS_STATUS.row, "Run ");
    show_trace_text(run->screen, POS_STATUS.column + 4, POS_STATUS.row,
                    run->options.usb_off_display);
  } else {
    show_trace_text(run->screen, POS_STATUS.column, POS_STATUS.row, "Run HUBNAP21.EXE");
  }
  delay_ms(500);
  // Whatever the tool does or prints, flashing goes on.
  shell_run(given ? run->options.usb_off_command : DEFAULT_USB_OFF_COMMAND);
}

// The pauses let the EC settle around the switch, since it reports neither that it is idle nor
// that it has entered flash mode.
void enter_flash_mode() {
  drain_stale_bytes(FLASH_MODE_DRAIN);
  delay_ms(200);
  ec_enter_flash(EC_PRIMARY);
  delay_ms(200);
}

// Everything before the EC is touched (the keyboard side quiet, the image read and summed, the
// auto-load patch, the USB-off tool), then flash mode.
void prepare_and_enter_flash_mode(FlashRun* run) {
  quiesce_keyboard(run);
  if (!load_image(run->file, &run->image, &run->readback)) {
    // Never flash what could not be read. The EC has not been touched yet; the keyboard
    // interface is given back before the common finish.
    kbc_send_command(KBC_CMD_ENABLE_KEYBOARD);
    refuse(run, READ_FAILED_MESSAGE);
  }
  // The checksum of the file as read, before the auto-load patch.
  show_at(POS_CHECKSUM.column, POS_CHECKSUM.row, "%04X", run->image.checksum);
  if (const char* patched = apply_autoload_patch(run->image.halves[0], run->options.autoload,
                                                 run->options.size_mode)) {
    show_at(POS_AUTOLOAD.column, POS_AUTOLOAD.row, "%s", patched);
  }
  if (run->options.use_usb_off_tool) run_usb_off_tool(run);
  enter_flash_mode();
  set_text_colour(COLOUR_YELLOW);
}

// What the options ask of the EC in flash mode: read back, erase only, or erase and flash.
// True when an image was flashed (or every attempt at it failed), so that a success is
// "Flash Completely !".
bool work_in_flash_mode(FlashRun* run) {
  if (run->options.read_back) {
    read_back_rom(run);  // read back wins over erase only; nothing is erased
    return false;
  }
  erase_block_0(run);
  if (run->options.erase_only) return false;
  show_at(POS_PROGRAM_MARK.column, POS_PROGRAM_MARK.row, "*");
  if (!program_with_attempts(run, 0)) run->flash_failed = true;
  release_halves(&run->image);
  release_halves(&run->readback);
  return true;
}

// Closes the image, leaves flash mode, shows the outcome and makes the power action.
[[noreturn]] void finish_run(FlashRun* run, bool flashed) {
  file_close(run->file);
  run->file = FILE_INVALID;

  leave_flash_mode(run);
  int status = EXIT_DONE;
  if (run->flash_failed) {
    show_flash_error();
    status = EXIT_EC_FAILED;
  } else {
    if (flashed) show_flash_complete();
    // A read-back file that could not be saved is on the status line already; the EC itself
    // is fine, so the power action is announced as after any other read-back.
    if (run->save_failed) status = EXIT_EC_FAILED;
    show_power_message(power_message(run->options.power_action));
  }
  countdown_and_power(run);
  close_run(run, status);
}

}  // namespace

void flash_sequence(FlashRun* run) {
  prepare_and_enter_flash_mode(run);
  const bool flashed = work_in_flash_mode(run);
  finish_run(run, flashed);
}
