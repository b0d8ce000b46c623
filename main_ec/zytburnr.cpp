#include "main_ec/zytburnr.h"

#include "hw/ec_channel.h"
#include "hw/ec_commands.h"
#include "hw/kbc.h"
#include "hw/lpc.h"
#include "hw/pic.h"
#include "image/identity.h"
#include "image/size_rule.h"
#include "main_ec/flash_run.h"
#include "main_ec/flash_sequence.h"
#include "platform/bios.h"
#include "platform/exit.h"
#include "platform/memory.h"
#include "screen/fields.h"

namespace {

constexpr char NO_MEMORY_MESSAGE[] = "Not enough memory to hold the image !";

void init_run(FlashRun* run) {
  run->screen = Screen{ZYTBURNR_BANNER, TraceFormat::WithBlanks, false, PromptNo::LeaveUnmasked};
  run->ec.project[0] = '\0';
  run->ec.version[0] = '\0';
  run->file = FILE_INVALID;
  run->project_check = false;
  run->chip_check = ChipCheck::NotFound;
  run->special_project = false;
  run->completion = 0;
  run->flash_failed = false;
  run->save_failed = false;
  run->attempts = 0;
  run->meter = ProgressMeter{0, PROGRESS_FIRST_COLUMN, PROGRESS_FIRST_COLUMN, 0, 0};
  run->image = RomImage{};
  run->readback = RomImage{};
}

[[noreturn]] void refuse(FlashRun* run, const char* message) {
  move_to(POS_STATUS.column, POS_STATUS.row);
  set_text_colour(COLOUR_LIGHT_RED);
  print_text(message);
  finish_run(run, EXIT_REFUSED);
}

void show_info_page(FlashRun* run) {
  draw_main_screen(run->screen, MainPage::Info);
  set_text_colour(COLOUR_YELLOW);
  show_at(POS_EC_PROJECT.column, POS_EC_PROJECT.row, "%s", run->ec.project);
  show_ec_version(run->ec.version);
  show_at(POS_IMAGE_VERSION.column, POS_IMAGE_VERSION.row, "%s", run->tags.version);
  show_at(POS_IMAGE_NAME.column, POS_IMAGE_NAME.row, "%s", run->options.image_name);
}

// A file whose length cannot be taken (a pipe, a device) could be any size: it is refused, as
// a file that breaks the rule would be.
void apply_size_rule(FlashRun* run) {
  int32_t length = 0;
  if (!measure_image_length(run->options.image_path, &length)) {
    refuse(run, READ_FAILED_MESSAGE);
  }
  run->image.length = length;
  switch (check_image_size(length, run->options.size_mode)) {
    case SizeVerdict::Over64K:
      refuse(run, SIZE_OVER_64K_MESSAGE);
    case SizeVerdict::Not128K:
      set_text_colour(COLOUR_LIGHT_RED);
      show_at(POS_STATUS.column, POS_STATUS.row, SIZE_NOT_128K_FORMAT, length);
      finish_run(run, EXIT_REFUSED);
    case SizeVerdict::Accepted:
      break;
  }
}

void check_identity(FlashRun* run) {
  if (run->tags.has_project) {
    run->project_check = same_text(run->ec.project, run->tags.project);
    run->special_project = is_special_project(run->ec.project);
  }
  if (run->tags.has_chip) {
    run->chip_check = ChipCheck::Found;
    const bool same = run->options.skip_chip_check || same_text(EXPECTED_CHIP_ID, run->tags.chip);
    run->chip_check = ChipCheck::Settled;
    if (!same && !ask_continue(run->screen, CHIP_PROMPT)) finish_run(run, EXIT_REFUSED);
  } else {
    run->chip_check = ChipCheck::Settled;
  }
  // A missing project tag counts as a difference.
  if (!run->project_check && run->tags.has_version) {
    if (!ask_continue(run->screen, PROJECT_PROMPT)) finish_run(run, EXIT_REFUSED);
    run->project_check = true;
  }
  // Asked about the chip first, refused afterwards.
  if (!run->tags.has_version) refuse(run, "ROM file is not correct !");
}

}  // namespace

void finish_run(FlashRun* run, int status) {
  restore_keyboard_and_screen();
  release_image_work(&run->file, &run->image, &run->readback);
  program_exit(status);
}

int zytburnr_main(int argc, char** argv) {
  FlashRun run;
  init_run(&run);
  clear_screen();
  if (argc < 2) {
    draw_usage_screen();
    return EXIT_DONE;
  }
  if (parse_options(argc, argv, &run.options) == 0) {
    show_at(POS_NOTICE.column, POS_NOTICE.row, "Please kindly to check your parameter.");
    set_text_colour(COLOUR_LIGHT_GREY);
    set_text_background(COLOUR_BLACK);
    bios_set_cursor(CURSOR_NORMAL);
    return EXIT_BAD_COMMAND;
  }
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

  ec_get_version(EC_PRIMARY, run.ec.version);
  ec_get_project(EC_PRIMARY, run.ec.project);
  ec_read_ram_de(EC_PRIMARY, EcDataWrite::Patient);

  run.file = file_open_read(run.options.image_path);
  if (run.file == FILE_INVALID) refuse(&run, "Can not open file !\n");
  switch (scan_image_tags(run.file, &run.tags)) {
    case ScanResult::Scanned:
      show_info_page(&run);
      break;
    case ScanResult::NoBuffer:
      break;  // no tag is found: the logo page stays and the image is refused
    case ScanResult::NotRewound:
      show_info_page(&run);
      refuse(&run, READ_FAILED_MESSAGE);
  }
  apply_size_rule(&run);
  check_identity(&run);

  if (!obtain_halves(&run.image, run.options.size_mode) ||
      !obtain_halves(&run.readback, run.options.size_mode)) {
    refuse(&run, NO_MEMORY_MESSAGE);
  }
  flash_sequence(&run);
}
