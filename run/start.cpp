#include "run/start.h"

#include "image/identity.h"
#include "image/size_rule.h"
#include "run/closing.h"
#include "run/exit_status.h"
#include "screen/fields.h"

namespace {

constexpr char OPEN_FAILED_MESSAGE[] = "Can not open file !\n";
constexpr char NOT_CORRECT_MESSAGE[] = "ROM file is not correct !";

// The scan sum in four hexadecimal digits, except a sum of 0, which shows as 0.
void show_scan_sum(uint16_t sum) {
  const auto s = static_cast<int16_t>(sum);
  const char* format = s <= 0 || s >= 4096 ? "%X" : s <= 15 ? "000%X" : s <= 255 ? "00%X" : "0%X";
  show_at(POS_CHECKSUM.column, POS_CHECKSUM.row, format, sum);
}

void show_info_page(const Run* run) {
  draw_main_screen(run->screen, MainPage::Info);
  set_text_colour(COLOUR_YELLOW);
  show_at(POS_EC_PROJECT.column, POS_EC_PROJECT.row, "%s", run->ec.project);
  show_ec_version(run->ec.version);
  show_at(POS_IMAGE_VERSION.column, POS_IMAGE_VERSION.row, "%s", run->tags.version);
  show_at(POS_IMAGE_NAME.column, POS_IMAGE_NAME.row, "%s", run->image_name);
  if (run->profile->shows_scan_sum && run->tags.has_version) show_scan_sum(run->tags.scan_sum);
}

void apply_size_rule(Run* run, SizeMode mode) {
  int32_t length = 0;
  if (!measure_image_length(run->image_path, &length)) refuse(run, READ_FAILED_MESSAGE);
  run->image.length = length;
  switch (check_image_size(length, mode)) {
    case SizeVerdict::Over64K:
      refuse(run, SIZE_OVER_64K_MESSAGE);
    case SizeVerdict::Not128K:
      set_text_colour(COLOUR_LIGHT_RED);
      show_at(POS_STATUS.column, POS_STATUS.row, SIZE_NOT_128K_FORMAT, length);
      close_run(run, EXIT_REFUSED);
    case SizeVerdict::Accepted:
      break;
  }
}

// One identity question; false for any answer but Y. With IdentityRefusal::EndsRun that answer
// ends the run here.
bool answered_yes(Run* run, const char* prompt) {
  if (ask_continue(run->screen, prompt)) return true;
  if (run->profile->identity_refusal == IdentityRefusal::EndsRun) close_run(run, EXIT_REFUSED);
  return false;
}

}  // namespace

void init_run(Run* run, const RunProfile* profile) {
  run->profile = profile;
  run->screen = profile->screen;
  run->ec.project[0] = '\0';
  run->ec.version[0] = '\0';
  run->tags = ImageTags{};
  run->image = RomImage{};
  run->readback = RomImage{};
  run->file = FILE_INVALID;
  run->image_path = "";
  run->image_name = "";
  run->skip_chip_check = false;
  run->special_project = false;
  run->flash_failed = false;
  run->signature_last = false;
  run->program_instruction = SPI_PAGE_PROGRAM;
  run->flash_bytes = 0;
  run->meter = ProgressMeter{.period = 0, .counter = 0, .column = PROGRESS_FIRST_COLUMN};
}

void read_ec_identity(Run* run) {
  ec_get_version(run->profile->channel, run->ec.version);
  ec_get_project(run->profile->channel, run->ec.project);
  ec_read_startup_byte(EC_PRIMARY, run->profile->startup_address_write);
}

void accept_image(Run* run, SizeMode mode) {
  run->file = file_open_read(run->image_path);
  if (run->file == FILE_INVALID) refuse(run, OPEN_FAILED_MESSAGE);
  const ScanResult scan = scan_image_tags(run->file, &run->tags);
  if (scan == ScanResult::NoBuffer) {
    if (const char* text = run->profile->no_scan_buffer_text) {
      set_text_colour(COLOUR_YELLOW);
      show_at(POS_STATUS.column, POS_STATUS.row, "%s", text);
      close_run(run, EXIT_REFUSED);
    }
  } else {
    show_info_page(run);
  }
  if (scan == ScanResult::NotRewound) refuse(run, READ_FAILED_MESSAGE);
  apply_size_rule(run, mode);
}

void check_identity(Run* run) {
  bool refused = false;
  bool same_project = false;  // a missing project tag counts as a difference
  if (run->tags.has_project) {
    same_project = same_text(run->ec.project, run->tags.project);
    run->special_project = is_special_project(run->ec.project);
  }
  if (run->tags.has_chip) {
    const bool same = run->skip_chip_check || same_text(EXPECTED_CHIP_ID, run->tags.chip);
    if (!same && !answered_yes(run, CHIP_PROMPT)) refused = true;
  }
  if (!same_project && run->tags.has_version && !answered_yes(run, PROJECT_PROMPT)) {
    refused = true;
  }
  // Asked about the chip first, refused afterwards.
  if (!run->tags.has_version) refuse(run, NOT_CORRECT_MESSAGE);
  if (refused) close_run(run, EXIT_REFUSED);
}

void obtain_image_work(Run* run, SizeMode mode) {
  if (obtain_halves(&run->image, mode) && obtain_halves(&run->readback, mode)) return;
  if (run->profile->no_memory_text != nullptr) refuse(run, run->profile->no_memory_text);
  close_run(run, EXIT_REFUSED);
}
