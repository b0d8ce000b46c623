#include "second_ec/zytburn2.h"

#include "hw/drain.h"
#include "hw/ec_channel.h"
#include "hw/pic.h"
#include "platform/bios.h"
#include "run/closing.h"
#include "run/start.h"
#include "screen/display_name.h"
#include "second_ec/flash_work.h"
#include "second_ec/second_ec_run.h"

namespace {

constexpr RunProfile ZYTBURN2_PROFILE{
    .screen = Screen{.banner = ZYTBURN2_BANNER,
                     .trace_format = TraceFormat::Plain,
                     .trace_flag = true,
                     .prompt_no = PromptNo::MaskAgain},
    .channel = EC_SECONDARY,
    .send_image_byte = ec_send_data_timed,
    .de_address_write = EcDataWrite::Plain,
    .identity_refusal = IdentityRefusal::AskOn,
    .no_scan_buffer_text = "Can't assign memory ",
    .shows_scan_sum = true,
    .no_memory_text = nullptr,
    .sends_after_flash = true,
    .closing_pause_ms = 5000,
    .meter_base = MeterBase::BytesScanned,
    .program_meter = MeterRule{.cells = 74, .extra = 37, .first_byte_cell = false},
    .verify_meter = MeterRule{.cells = 0, .extra = 885, .first_byte_cell = false},
    .byte_count_format = "%-8.0f",
    .final_byte_count_format = "%-8.0f",
    .program_frame_first = true,
    .low_half_difference = LowHalfDifference::StopsInFlashMode,
    .attempt_limit = MAX_ATTEMPTS,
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
  display_copy(argv[1], true, run.name_shown);
  run.image_path = argv[1];

  accept_image(&run, SizeMode::Size64K);
  check_identity(&run);
  obtain_image_work(&run, SizeMode::Size64K);
  flash_work(&run);
  file_close(run.file);
  run.file = FILE_INVALID;
  completion(&run);
  close_run(&run, run.flash_failed || run.read_failed ? EXIT_EC_FAILED : EXIT_DONE);
}
