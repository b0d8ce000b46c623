#include "second_ec/zytburn2.h"

#include "hw/drain.h"
#include "hw/ec_channel.h"
#include "hw/kbc.h"
#include "hw/pic.h"
#include "image/identity.h"
#include "image/size_rule.h"
#include "platform/bios.h"
#include "platform/exit.h"
#include "platform/time.h"
#include "screen/display_name.h"
#include "screen/fields.h"
#include "second_ec/flash_work.h"
#include "second_ec/second_ec_run.h"

namespace {

// Stale bytes in the main EC and the keyboard controller would be taken for answers.
constexpr DrainRule START_DRAIN{.channel = EC_PRIMARY,
                                .order = DrainOrder::EcFirst,
                                .rounds = 10,
                                .pause_between_ms = 0,
                                .pause_after_ms = 100};
constexpr uint16_t CLOSING_PAUSE_MS = 5000;

void init_run(SecondEcRun* run) {
  run->screen = Screen{ZYTBURN2_BANNER, TraceFormat::Plain, true, PromptNo::MaskAgain};
  run->ec.project[0] = '\0';
  run->ec.version[0] = '\0';
  run->image_name[0] = '\0';
  run->project_check = false;
  run->chip_check = ChipCheck2::NotFound;
  run->special_project = false;
  run->refused = false;
  run->flash_failed = false;
  run->read_failed = false;
  run->file = FILE_INVALID;
  run->image_length = 0;
  run->image = RomImage{};
  run->readback = RomImage{};
  run->maker_code = 0;
  run->block = 0;
  run->flash_bytes = 0;
  run->saved_bytes = 0;
}

void status_message(const char* text) {
  move_to(POS_STATUS.column, POS_STATUS.row);
  set_text_colour(COLOUR_LIGHT_RED);
  print_text(text);
}

// The scan sum in four hexadecimal digits, except a sum of 0, which shows as 0.
void show_scan_sum(uint16_t sum) {
  const auto s = static_cast<int16_t>(sum);
  const char* format = s <= 0 || s >= 4096 ? "%X" : s <= 15 ? "000%X" : s <= 255 ? "00%X" : "0%X";
  show_at(POS_CHECKSUM.column, POS_CHECKSUM.row, format, sum);
}

void show_info_page(SecondEcRun* run) {
  draw_main_screen(run->screen, MainPage::Info);
  set_text_colour(COLOUR_YELLOW);
  show_at(POS_EC_PROJECT.column, POS_EC_PROJECT.row, "%s", run->ec.project);
  show_ec_version(run->ec.version);
  show_at(POS_IMAGE_VERSION.column, POS_IMAGE_VERSION.row, "%s", run->tags.version);
  show_at(POS_IMAGE_NAME.column, POS_IMAGE_NAME.row, "%s", run->image_name);
  if (run->tags.has_version) show_scan_sum(run->tags.scan_sum);
}

// The checks run one after another whatever the earlier ones decided.
void check_identity(SecondEcRun* run) {
  if (run->tags.has_project) {
    run->project_check = same_text(run->ec.project, run->tags.project);
    run->special_project = is_special_project(run->ec.project);
  }
  if (run->tags.has_chip) {
    run->chip_check = ChipCheck2::Settled;
    if (!same_text(EXPECTED_CHIP_ID, run->tags.chip) && !ask_continue(run->screen, CHIP_PROMPT)) {
      run->refused = true;
      run->chip_check = ChipCheck2::NotFound;
    }
  } else {
    run->chip_check = ChipCheck2::Settled;
  }
  if (!run->project_check && run->tags.has_version) {
    if (ask_continue(run->screen, PROJECT_PROMPT)) {
      run->project_check = true;
    } else {
      run->refused = true;
    }
  }
  if (!run->tags.has_version) {
    status_message("ROM file is not correct !");
    run->refused = true;
  }
}

}  // namespace

void close_run(SecondEcRun* run, int status) {
  move_to(POS_POWER_MESSAGE.column, POS_POWER_MESSAGE.row);
  delay_ms(CLOSING_PAUSE_MS);
  restore_keyboard_and_screen();
  release_image_work(&run->file, &run->image, &run->readback);
  program_exit(status);
}

int zytburn2_main(int argc, char** argv) {
  SecondEcRun run;
  init_run(&run);
  clear_screen();
  if (argc < 2) {
    draw_usage_screen();
    return EXIT2_DONE;
  }
  bios_set_cursor(CURSOR_HIDDEN);
  draw_main_screen(run.screen, MainPage::Logo);
  pic_mask_keyboard();
  pic_mask_mouse();
  drain_stale_bytes(START_DRAIN);
  ec_get_version(EC_SECONDARY, run.ec.version);
  ec_get_project(EC_SECONDARY, run.ec.project);
  ec_read_ram_de(EC_PRIMARY, EcDataWrite::Plain);
  display_copy(argv[1], true, run.image_name);

  run.file = file_open_read(argv[1]);
  if (run.file == FILE_INVALID) {
    status_message("Can not open file !\n");
    close_run(&run, EXIT2_REFUSED);
  }
  const ScanResult scan = scan_image_tags(run.file, &run.tags);
  if (scan == ScanResult::NoBuffer) {
    set_text_colour(COLOUR_YELLOW);
    show_at(POS_STATUS.column, POS_STATUS.row, "Can't assign memory ");
    close_run(&run, EXIT2_REFUSED);
  }
  show_info_page(&run);
  // A file that cannot be read again from its start, or whose length cannot be taken (a pipe,
  // a device), is not flashed: what would be sent is not what was checked.
  if (scan == ScanResult::NotRewound || !measure_image_length(argv[1], &run.image_length)) {
    status_message(READ_FAILED_MESSAGE);
    close_run(&run, EXIT2_REFUSED);
  }
  if (check_image_size(run.image_length, SizeMode::Size64K) != SizeVerdict::Accepted) {
    status_message(SIZE_OVER_64K_MESSAGE);
    close_run(&run, EXIT2_REFUSED);
  }
  check_identity(&run);

  if (!run.refused) {
    if (obtain_halves(&run.image, SizeMode::Size64K) &&
        obtain_halves(&run.readback, SizeMode::Size64K)) {
      flash_work(&run);
    } else {
      run.refused = true;
    }
  }
  file_close(run.file);
  run.file = FILE_INVALID;
  if (!run.refused) completion(&run);
  close_run(&run, run.refused                           ? EXIT2_REFUSED
                  : run.flash_failed || run.read_failed ? EXIT2_EC_FAILED
                                                        : EXIT2_DONE);
}
