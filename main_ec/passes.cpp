#include "main_ec/passes.h"

#include "hw/ec_channel.h"
#include "platform/files.h"

namespace {

constexpr char READ_BACK_SAVE_FAILED[] =
    "Can not save file(\"ECRom.bin\") !  The old file, if any, is kept.  ";
constexpr char READ_BACK_NO_ANSWER[] =
    "EC gave no answer: \"ECRom.bin\" not saved !  The old file, if any, is kept.";
constexpr char READ_BACK_KEPT_FORMAT[] =
    "Can not save file(\"ECRom.bin\") !  The read-back is kept in %s";
constexpr uint16_t TEMPORARY_NAMES = 1000;  // ECROM000.TMP to ECROM999.TMP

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

// A temporary file under a name nobody uses: made anew, so no file of the user's (the image
// itself included) is ever written or replaced. `name` receives the name; FILE_INVALID when no
// such file can be made.
FileHandle create_temporary(char* name) {
  for (uint16_t n = 0; n < TEMPORARY_NAMES; ++n) {
    for (uint8_t i = 0; i < sizeof READ_BACK_TEMPORARY; ++i)
      name[i] = READ_BACK_TEMPORARY[i];
    name[TEMPORARY_DIGITS] = static_cast<char>('0' + n / 100);
    name[TEMPORARY_DIGITS + 1] = static_cast<char>('0' + n / 10 % 10);
    name[TEMPORARY_DIGITS + 2] = static_cast<char>('0' + n % 10);
    const FileHandle file = file_create_new(name);
    // Taken: the next name. Anything else (a full or read-only disk) ends the search.
    if (file != FILE_TAKEN) return file;
  }
  return FILE_INVALID;
}

bool exists(const char* name) {
  int32_t length = 0;
  return file_length(name, &length);
}

enum class Saved : uint8_t { Yes, No, InTemporary };

// The read-back halves into a temporary file, which then replaces "ECRom.bin". InTemporary when
// the replace took the old file away but could not give the new one its name (a file system
// that cannot replace in one step): the temporary file, named in `temporary`, is then the only
// copy and stays.
Saved save_read_back(const FlashRun* run, char* temporary) {
  const FileHandle file = create_temporary(temporary);
  if (file == FILE_INVALID) return Saved::No;
  const bool written = write_all(file, run->readback.halves[0], HALF_SIZE) &&
                       write_all(file, run->readback.halves[1], HALF_SIZE);
  const bool closed = file_close(file);
  if (!written || !closed) {
    file_remove(temporary);
    return Saved::No;
  }
  const bool old_file = exists(READ_BACK_FILE);
  if (file_rename(temporary, READ_BACK_FILE)) return Saved::Yes;
  if (old_file && !exists(READ_BACK_FILE)) return Saved::InTemporary;
  file_remove(temporary);
  return Saved::No;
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
      // A byte the EC never gave is not its firmware: such a read-back must not replace the
      // user's "ECRom.bin", and reading on from a silent EC only takes time.
      if (!ec_read_data_checked(EC_PRIMARY, &target[offset])) {
        set_text_colour(COLOUR_LIGHT_RED);
        show_at(POS_STATUS.column, POS_STATUS.row, READ_BACK_NO_ANSWER);
        run->save_failed = true;
        return;
      }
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
  char temporary[sizeof READ_BACK_TEMPORARY];
  switch (save_read_back(run, temporary)) {
    case Saved::Yes:
      return;
    case Saved::No:
      set_text_colour(COLOUR_LIGHT_RED);
      show_at(POS_STATUS.column, POS_STATUS.row, READ_BACK_SAVE_FAILED);
      break;
    case Saved::InTemporary:
      set_text_colour(COLOUR_LIGHT_RED);
      show_at(POS_STATUS.column, POS_STATUS.row, READ_BACK_KEPT_FORMAT, temporary);
      break;
  }
  run->save_failed = true;
}
