#include "second_ec/zytburn2.h"

#include "hw/drain.h"
#include "hw/ec_channel.h"
#include "hw/pic.h"
#include "platform/bios.h"
#include "run/closing.h"
#include "run/start.h"
#include "screen/display_name.h"
#include "second_ec/block_loop.h"
#include "second_ec/second_ec_run.h"

namespace {

// Programming spreads the bytes scanned over the row's 74 cells and adds PROGRAM_STEP_EXTRA bytes
// to every cell's period: a 64 KiB image draws a cell every 65536 / 74 + 37 = 922 bytes, 35 per
// half, and columns 74-77 stay light shade until the verify pass fills the row. The 37 is the DOS
// program's figure; it is kept because it shapes the screen users know.
constexpr uint16_t PROGRAM_STEP_EXTRA = 37;
// Verifying draws a cell every 65536 / 74 bytes whatever the image's size: 37 cells per half,
// the whole row for the block.
constexpr uint16_t VERIFY_STEP = 885;

constexpr RunProfile ZYTBURN2_PROFILE{
    .screen = Screen{.banner = ZYTBURN2_BANNER,
                     .trace_format = TraceFormat::Plain,
                     .trace_flag = true,
                     .prompt_no = PromptNo::MaskAgain},
    .channel = EC_SECONDARY,
    .send_image_byte = ec_send_data_timed,
    .startup_address_write = EcDataWrite::Plain,
    .identity_refusal = IdentityRefusal::AskOn,
    .no_scan_buffer_text = "Can't assign memory ",
    .shows_scan_sum = true,
    .no_memory_text = nullptr,
    .sends_after_flash = true,
    .closing_pause_ms = 5000,  // the last messages stand before the shell's prompt can come
    .meter_base = MeterBase::BytesScanned,
    .program_meter =
        MeterRule{.cells = PROGRESS_CELLS, .extra = PROGRAM_STEP_EXTRA, .first_byte_cell = false},
    .verify_meter = MeterRule{.cells = 0, .extra = VERIFY_STEP, .first_byte_cell = false},
    .byte_count_format = "%-8.0f",
    .final_byte_count_format = "%-8.0f",
    .program_frame_first = true,
    .low_half_difference = LowHalfDifference::StopsInFlashMode,
    .attempt_limit = ZYTBURN2_ATTEMPT_LIMIT,
    .retry = RetryRule{.erase_after_last = false, .notice = nullptr, .notice_pause_ms = 0},
};

// Stale bytes in the main EC and the keyboard controller would be taken for answers.
constexpr DrainRule START_DRAIN{.channel = EC_PRIMARY,
                                .order = DrainOrder::EcFirst,
                                .rounds = 10,
                                .pause_between_ms = 0,
                                .pause_after_ms = 100};

void init_second_ec_run(SecondEcRun* run) {
  init_run(run, &ZYTBURN2_PROFILE);
  run->name_shown[0] = '\0';
  run->image_name = run->name_shown;
  run->read_failed = false;
  run->block = 0;
}

}  // namespace

int zytburn2_main(int argc, char** argv) {
  SecondEcRun run;
  init_second_ec_run(&run);
  clear_screen();
  if (argc < 2) {
    draw_usage_screen();
    return EXIT_DONE;
  }
  bios_set_cursor(CURSOR_HIDDEN);
  draw_main_screen(run.screen, MainPage::Logo);
  pic_mask_keyboard();
  pic_mask_mouse();
  drain_stale_bytes(START_DRAIN);
  read_ec_identity(&run);
  display_copy(argv[ZYTBURN2_IMAGE_ARGUMENT], true, run.name_shown);
  run.image_path = argv[ZYTBURN2_IMAGE_ARGUMENT];

  accept_image(&run, SizeMode::Size64K);
  check_identity(&run);
  obtain_image_work(&run, SizeMode::Size64K);
  flash_blocks(&run);
  file_close(run.file);
  run.file = FILE_INVALID;
  leave_flash_mode_and_report(&run);
  close_run(&run, run.flash_failed || run.read_failed ? EXIT_EC_FAILED : EXIT_DONE);
}
