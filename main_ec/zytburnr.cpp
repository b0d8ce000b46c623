#include "main_ec/zytburnr.h"

#include "hw/ec_channel.h"
#include "hw/ec_commands.h"
#include "hw/lpc.h"
#include "hw/pic.h"
#include "main_ec/flash_run.h"
#include "main_ec/flash_sequence.h"
#include "platform/bios.h"
#include "run/start.h"

namespace {

// The image is spread over the row's 74 cells: every half starts with a cell on its first byte,
// then a cell every length / 74 + 1 bytes, so that a 64 KiB image draws 37 cells per half and
// fills the row exactly (a 128 KiB one draws 19 per half, the last two again at column 77).
constexpr MeterRule PROGRAM_METER{.cells = PROGRESS_CELLS, .extra = 1, .first_byte_cell = true};

constexpr RunProfile ZYTBURNR_PROFILE{
    .screen = Screen{.banner = ZYTBURNR_BANNER,
                     .trace_format = TraceFormat::WithBlanks,
                     .trace_flag = false,
                     .prompt_no = PromptNo::LeaveUnmasked},
    .channel = EC_PRIMARY,
    .send_image_byte = ec_send_data_timed,
    .startup_address_write = EcDataWrite::Patient,
    .identity_refusal = IdentityRefusal::EndsRun,
    .no_scan_buffer_text = nullptr,
    .shows_scan_sum = false,
    .no_memory_text = "Not enough memory to hold the image !",
    .sends_after_flash = false,
    .closing_pause_ms = 0,
    .meter_base = MeterBase::ImageLength,
    .program_meter = PROGRAM_METER,
    .verify_meter = PROGRAM_METER,
    .byte_count_format = "%-ld",
    .final_byte_count_format = "%-8ld",
    .program_frame_first = false,
    .low_half_difference = LowHalfDifference::FailsVerify,
    .attempt_limit = ZYTBURNR_ATTEMPT_LIMIT,
    .retry = RetryRule{.erase_after_last = true, .notice = "ReFlash....", .notice_pause_ms = 1000},
};

void init_flash_run(FlashRun* run) {
  init_run(run, &ZYTBURNR_PROFILE);
  run->save_failed = false;
}

}  // namespace

int zytburnr_main(int argc, char** argv) {
  FlashRun run;
  init_flash_run(&run);
  clear_screen();
  if (argc < 2) {
    draw_usage_screen();
    return EXIT_DONE;
  }
  switch (parse_options(argc, argv, &run.options)) {
    case OptionsResult::Accepted:
      break;
    case OptionsResult::Help:
      end_with_help();
    case OptionsResult::Rejected:
      show_at(POS_NOTICE.column, POS_NOTICE.row, "Please kindly to check your parameter.");
      set_text_colour(COLOUR_LIGHT_GREY);
      set_text_background(COLOUR_BLACK);
      bios_set_cursor(CURSOR_NORMAL);
      return EXIT_BAD_COMMAND;
  }
  run.image_path = run.options.image_path;
  run.image_name = run.options.image_name;
  run.skip_chip_check = run.options.skip_chip_check;
  run.signature_last = run.options.signature_last;
  if (!run.options.skip_ac_test &&
      (ec_read_ram(EC_PRIMARY, EC_RAM_POWER_STATUS) & EC_RAM_AC_PRESENT) == 0) {
    // Nothing is masked or hidden yet, so there is nothing to restore.
    print_text("Not found the AC adapter,insert the AC adapter please. Then try again.\n");
    return EXIT_REFUSED;
  }

  bios_set_cursor(CURSOR_HIDDEN);
  draw_main_screen(run.screen, MainPage::Logo);
  if (run.options.special_rom) lpc_open_window();
  pic_mask_keyboard();
  pic_mask_mouse();

  read_ec_identity(&run);
  accept_image(&run, run.options.size_mode);
  check_identity(&run);
  obtain_image_work(&run, run.options.size_mode);
  flash_sequence(&run);
}
