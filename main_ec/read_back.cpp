#include "main_ec/read_back.h"

#include "hw/ec_channel.h"
#include "main_ec/read_check.h"
#include "platform/files.h"
#include "run/closing.h"

namespace {

constexpr char READ_BACK_SAVE_FAILED[] =
    "Can not save file(\"ECRom.bin\") !  The old file, if any, is kept.  ";
constexpr char READ_BACK_NO_ANSWER[] =
    "EC gave no answer: \"ECRom.bin\" not saved !  The old file, if any, is kept.";
constexpr char READ_BACK_UNSTEADY[] =
    "EC answers differ: \"ECRom.bin\" not saved !  The old file, if any, is kept.";
constexpr char READ_BACK_KEPT_FORMAT[] =
    "Can not save file(\"ECRom.bin\") !  The read-back is kept in %s";
constexpr uint16_t TEMPORARY_NAMES = 1000;  // ECROM000.TMP to ECROM999.TMP

// The read-back's meter: a cell every 885 bytes over both halves.
constexpr MeterRule READ_BACK_METER{.cells = 0, .extra = 885, .first_byte_cell = false};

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

// The first read of the first 64 KiB (in either size mode) into the read-back halves, with the
// meter. False when a read ran out of its wait.
bool first_read(FlashRun* run) {
  ec_flash_read_start(EC_PRIMARY, 0);
  start_meter_row(&run->meter);
  start_meter_stretch(&run->meter, READ_BACK_METER, 0);
  for (uint8_t half = 0; half < 2; ++half) {
    uint8_t* target = run->readback.halves[half];
    for (uint32_t offset = 0; offset < HALF_SIZE; ++offset) {
      // A byte the EC never gave is not its firmware, and reading on from a silent EC only
      // takes time.
      if (!ec_read_data_checked(EC_PRIMARY, &target[offset])) return false;
      if (meter_cell_due(&run->meter)) {
        set_text_colour(COLOUR_WHITE);
        draw_meter_cell(&run->meter);
      }
    }
  }
  return true;
}

// The first read, then the check that every byte reads alike twice in a row. The image halves
// hold the earlier reads: a read-back flashes nothing, so they are free, and no more memory is
// asked for.
ReadCheck read_rom(FlashRun* run) {
  if (!first_read(run)) return ReadCheck::NoAnswer;
  return check_read_back(run->readback.halves, run->image.halves);
}

}  // namespace

void read_back_rom(FlashRun* run) {
  set_text_colour(COLOUR_LIGHT_RED);
  show_at(POS_STATUS.column, POS_STATUS.row, "Reading ROM....   ");
  // A read-back the EC did not give byte for byte, twice alike, must not replace the user's
  // "ECRom.bin".
  switch (read_rom(run)) {
    case ReadCheck::Agreed:
      break;
    case ReadCheck::NoAnswer:
      show_failure(READ_BACK_NO_ANSWER);
      run->save_failed = true;
      return;
    case ReadCheck::KeptDiffering:
      show_failure(READ_BACK_UNSTEADY);
      run->save_failed = true;
      return;
  }
  set_text_colour(COLOUR_YELLOW);
  show_at(POS_STATUS.column, POS_STATUS.row,
          "Reading finish now ..... Will be Save to file(\"ECRom.bin\")");
  char temporary[sizeof READ_BACK_TEMPORARY];
  switch (save_read_back(run, temporary)) {
    case Saved::Yes:
      return;
    case Saved::No:
      show_failure(READ_BACK_SAVE_FAILED);
      break;
    case Saved::InTemporary:
      set_text_colour(COLOUR_LIGHT_RED);
      show_at(POS_STATUS.column, POS_STATUS.row, READ_BACK_KEPT_FORMAT, temporary);
      break;
  }
  run->save_failed = true;
}
