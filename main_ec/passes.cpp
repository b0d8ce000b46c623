#include "main_ec/passes.h"

#include "hw/ec_channel.h"
#include "platform/files.h"

namespace {

constexpr char READ_BACK_SAVE_FAILED[] =
    "Can not save file(\"ECRom.bin\") !  The old file, if any, is kept.  ";

int32_t meter_step(const FlashRun* run) {
  return run->image.length / PROGRESS_CELLS;
}

// Every half starts with a cell on its first byte; from then on a cell every step + 1 bytes.
void start_meter(FlashRun* run) {
  run->meter.counter = static_cast<uint16_t>(meter_step(run) + PROGRESS_CELLS);
}

bool cell_due(FlashRun* run) {
  const uint16_t remembered = run->meter.counter++;
  if (static_cast<int32_t>(remembered) < meter_step(run)) return false;
  run->meter.counter = 0;
  return true;
}

// Draws one cell at `column` and moves it on; cells past the row's end stay at column 77.
void draw_cell(uint16_t* column) {
  move_to(static_cast<uint8_t>(*column), PROGRESS_ROW);
  print_text("\xDB");
  if (*column < PROGRESS_LAST_COLUMN) ++*column;
}

bool write_all(FileHandle file, const uint8_t* data, uint32_t count) {
  return file_write(file, data, count) == static_cast<int32_t>(count);
}

// The read-back halves into a temporary file, which then replaces "ECRom.bin".
bool save_read_back(const FlashRun* run) {
  const FileHandle file = file_create(READ_BACK_TEMPORARY);
  if (file == FILE_INVALID) return false;
  const bool written = write_all(file, run->readback.halves[0], HALF_SIZE) &&
                       write_all(file, run->readback.halves[1], HALF_SIZE);
  const bool closed = file_close(file);
  if (written && closed && file_rename(READ_BACK_TEMPORARY, READ_BACK_FILE)) return true;
  file_remove(READ_BACK_TEMPORARY);
  return false;
}

}  // namespace

uint8_t program_half(FlashRun* run, const uint8_t* source, uint8_t half_code) {
  uint32_t first = 0;
  uint32_t end = HALF_SIZE;
  if (run->options.signature_last && half_code == 0) first = SIGNATURE_SIZE;
  if (run->options.signature_last && half_code == HALF_CODE_SIGNATURE) end = SIGNATURE_SIZE;
  start_meter(run);
  for (uint32_t offset = first; offset < end; ++offset) {
    if (ec_send_data_timed(EC_PRIMARY, source[offset]) == EC_SEND_TIMEOUT) return 0;
    if (run->meter.flash_bytes < run->image.length) ++run->meter.flash_bytes;
    if (cell_due(run)) {
      draw_cell(&run->meter.program_column);
      show_at(POS_BYTE_COUNT.column, POS_BYTE_COUNT.row, "%-ld", run->meter.flash_bytes);
    }
  }
  return 1;
}

uint16_t verify_half(FlashRun* run, const uint8_t* image_half, uint8_t* readback_half) {
  start_meter(run);
  bool mismatch = false;
  for (uint32_t offset = 0; offset < HALF_SIZE; ++offset) {
    const uint8_t byte = ec_read_data(EC_PRIMARY);
    readback_half[offset] = byte;
    if (byte != image_half[offset]) {
      run->meter.verify_failed = 1;
      mismatch = true;
    }
    if (cell_due(run)) {
      // A red cell: some byte since the previous cell differed, this one included.
      set_text_colour(mismatch ? COLOUR_RED : COLOUR_WHITE);
      mismatch = false;
      draw_cell(&run->meter.verify_column);
    }
  }
  return run->meter.verify_failed;
}

uint8_t program_and_verify(FlashRun* run) {
  set_text_colour(COLOUR_WHITE);
  reset_progress_row();
  run->meter.program_column = PROGRESS_FIRST_COLUMN;
  run->meter.verify_column = PROGRESS_FIRST_COLUMN;
  set_text_colour(COLOUR_LIGHT_RED);
  show_at(POS_STATUS.column, POS_STATUS.row, "Program....  ");
  set_text_colour(COLOUR_YELLOW);

  const bool big = run->options.size_mode == SizeMode::Size128K;
  const bool signature_last = run->options.signature_last;
  ec_flash_program_start(EC_PRIMARY, 0, SPI_PAGE_PROGRAM, signature_last);
  if (program_half(run, run->image.halves[0], 0) == 0) return 0;
  if (program_half(run, run->image.halves[1], 1) == 0) return 0;
  if (big) {
    ec_flash_program_start(EC_PRIMARY, 1, SPI_PAGE_PROGRAM, signature_last);
    if (program_half(run, run->image.halves[2], 2) == 0) return 0;
    if (program_half(run, run->image.halves[3], 3) == 0) return 0;
  }
  if (signature_last) {
    ec_flash_program_start(EC_PRIMARY, FLASH_BLOCK_SIGNATURE, SPI_PAGE_PROGRAM, true);
    if (program_half(run, run->image.halves[0], HALF_CODE_SIGNATURE) == 0) return 0;
  }
  // Left-aligned in 8 columns, so no digit of an earlier value stays visible.
  show_at(POS_BYTE_COUNT.column, POS_BYTE_COUNT.row, "%-8ld", run->meter.flash_bytes);

  set_text_colour(COLOUR_LIGHT_RED);
  show_at(POS_STATUS.column, POS_STATUS.row, "Verify....   ");
  run->meter.verify_failed = 0;
  ec_flash_read_start(EC_PRIMARY, 0);
  verify_half(run, run->image.halves[0], run->readback.halves[0]);
  verify_half(run, run->image.halves[1], run->readback.halves[1]);
  if (big) {
    ec_flash_read_start(EC_PRIMARY, 1);
    verify_half(run, run->image.halves[2], run->readback.halves[2]);
    verify_half(run, run->image.halves[3], run->readback.halves[3]);
  }
  move_to(POS_VERIFY_MARK.column, POS_VERIFY_MARK.row);
  const bool verified = run->meter.verify_failed == 0;
  set_text_colour(verified ? COLOUR_YELLOW : COLOUR_LIGHT_RED);
  print_text("*");
  return verified ? 1 : 0;
}

void read_back_rom(FlashRun* run) {
  set_text_colour(COLOUR_LIGHT_RED);
  show_at(POS_STATUS.column, POS_STATUS.row, "Reading ROM....   ");
  ec_flash_read_start(EC_PRIMARY, 0);  // the first 64 KiB, in either size mode
  uint16_t column = PROGRESS_FIRST_COLUMN;
  run->meter.counter = 0;
  for (uint8_t half = 0; half < 2; ++half) {
    uint8_t* target = run->readback.halves[half];
    for (uint32_t offset = 0; offset < HALF_SIZE; ++offset) {
      target[offset] = ec_read_data(EC_PRIMARY);
      if (++run->meter.counter >= READ_BACK_STEP) {
        run->meter.counter = 0;
        set_text_colour(COLOUR_WHITE);
        draw_cell(&column);
      }
    }
  }
  set_text_colour(COLOUR_YELLOW);
  show_at(POS_STATUS.column, POS_STATUS.row,
          "Reading finish now ..... Will be Save to file(\"ECRom.bin\")");
  if (!save_read_back(run)) {
    set_text_colour(COLOUR_LIGHT_RED);
    show_at(POS_STATUS.column, POS_STATUS.row, READ_BACK_SAVE_FAILED);
    run->save_failed = true;
  }
}
