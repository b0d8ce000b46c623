// ZYTBURNR under every fault the virtual notebook can inject: one row per fault, with the way
// the run ends, what the screen says, and the state of the main EC, the host and the files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "main_ec/zytburnr.h"
#include "tests/fault_matrix/fault_matrix.h"

namespace fault_matrix {
namespace {

using Mode = sim::Ec::Mode;

const std::string FLASHED = "Flash Completely !";
const std::string FLASH_ERROR = "Flash Error !";
const std::string PROJECT_PROMPT =
    "The project name of ROM file is different with system. Continue(Y/N)? n";
const std::string NOT_CORRECT = "ROM file is not correct !";
const std::string NO_MEMORY = "Not enough memory to hold the image !";
const std::string SAVED = "Reading finish now ..... Will be Save to file(\"ECRom.bin\")";
const std::string NOT_SAVED = "Can not save file(\"ECRom.bin\") !  The old file, if any, is kept.";
const std::string NO_ANSWER =
    "EC gave no answer: \"ECRom.bin\" not saved !  The old file, if any, is kept.";
const std::string ANSWERS_DIFFER =
    "EC answers differ: \"ECRom.bin\" not saved !  The old file, if any, is kept.";
const std::string KEPT_IN_TEMPORARY =
    "Can not save file(\"ECRom.bin\") !  The read-back is kept in ECROM000.TMP";

constexpr ScreenText SHUTDOWN_ANNOUNCED{
    .column = 1, .row = 15, .text = "System will auto shutdown......"};
constexpr ScreenText TURN_OFF_ASKED{
    .column = 1, .row = 15, .text = "Please Turn Off Your System by yourslef!"};
// Printed where clearing the screen left the cursor, before any frame is drawn.
constexpr ScreenText NO_AC_ADAPTER{
    .column = 1,
    .row = 24,
    .text = "Not found the AC adapter,insert the AC adapter please. Then try again."};

const Target ZYTBURNR{.program = "ZYTBURNR",
                      .entry = zytburnr_main,
                      .ec = &sim::Machine::ec1,
                      .ec_name = "EC1",
                      .other_ec = &sim::Machine::ec2,
                      .other_ec_name = "EC2"};

const std::vector<FaultRow> ZYTBURNR_ROWS = {
    {.name = "HealthyMachineIsFlashed",
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1,
     .memory_requests = 5},

    // --- The main EC's timing.
    {.name = "EcBusyTwoSecondsMidImageCostsNothing",
     .fault = ec_fault(ec_stall<1000, 2'000'000>),
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1},
    // Given up after more than 15 s; the EC takes bytes again during the pause before the retry.
    {.name = "EcBusyPastTheGiveUpIsFlashedOnTheRetry",
     .fault = ec_fault(ec_stall<32768, 16'100'000>),
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 2},
    // Every attempt gives up after 16 s. The erase frames and the exit from flash mode are
    // written into the full input buffer and never taken, so the EC stays in flash mode with
    // the bytes it took before the stall.
    {.name = "EcStalledForEverFailsAfterElevenAttempts",
     .fault = ec_fault(ec_stall<LOW_PROBE + 1, UINT64_MAX>),
     .bus_us = SLOW_BUS_US,
     .end = exits(EC_FAILED),
     .status_line = FLASH_ERROR,
     .ec_mode = Mode::Flash,
     .flash = image_up_to(LOW_PROBE),
     .attempts = 11},
    {.name = "SlowEcIsFlashed",
     .fault = ec_fault(ec_slow<100>),
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1},
    // A mute EC names no project (16 bytes of 0xFF), so the project is asked about.
    {.name = "MuteEcIsRefusedWhenTheProjectQuestionIsAnsweredN",
     .fault = ec_fault(ec_mute),
     .keys = {KEY_N},
     .end = exits(REFUSED),
     .status_line = PROJECT_PROMPT,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0},
    {.name = "EcThatTakesNoByteIsRefusedWhenTheProjectQuestionIsAnsweredN",
     .fault = ec_fault(ec_slow<UINT64_MAX>),
     .keys = {KEY_N},
     .end = exits(REFUSED),
     .status_line = PROJECT_PROMPT,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0},
    // It takes the image, but no verify read is answered: each attempt ends at the first read,
    // which ran out of its wait.
    {.name = "MuteEcFailsAfterElevenAttemptsAtTheFirstByteReadBack",
     .fault = ec_fault(ec_mute),
     .keys = {KEY_Y},
     .end = exits(EC_FAILED),
     .status_line = FLASH_ERROR,
     .ec_mode = Mode::Normal,
     .flash = ERASED,
     .attempts = 11},
    // The last image byte keeps the EC busy for 100 ms, and the read frame is lost meanwhile:
    // the first verify read runs out of its wait and ends the attempt, the next one flashes.
    {.name = "EcBusyThroughTheReadFrameIsFlashedOnTheRetry",
     .fault = ec_fault(ec_stall<IMAGE_SIZE, 100'000>),
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 2},
    // Not even the entry into flash mode is taken: every attempt gives up on its first byte.
    {.name = "EcThatTakesNoByteFailsAfterElevenAttemptsWithItsFlashUntouched",
     .fault = ec_fault(ec_slow<UINT64_MAX>),
     .keys = {KEY_Y},
     .bus_us = SLOW_BUS_US,
     .end = exits(EC_FAILED),
     .status_line = FLASH_ERROR,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 11},

    // --- Bit errors reading the flash back.
    {.name = "TransientBitErrorIsFlashedOnTheThirdAttempt",
     .fault = ec_fault(ec_bad_read<LOW_PROBE, 2>),
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 3},
    // Every failed attempt is followed by an erase, the last one too.
    {.name = "PermanentBitErrorFailsWithTheFlashErased",
     .fault = ec_fault(ec_bad_read<HIGH_PROBE, UINT32_MAX>),
     .end = exits(EC_FAILED),
     .status_line = FLASH_ERROR,
     .ec_mode = Mode::Normal,
     .flash = ERASED,
     .attempts = 11},

    // --- The 8042 and the devices behind it. A dead 8042 never takes 0xF5 or 0xAD, and a
    // silent keyboard never acts on 0xF5: the model then shows the keyboard as it was before
    // the run, which is what the program's own enabling would have left.
    {.name = "Dead8042CostsMinutesAndTheFlashGoesOn",
     .fault = [](sim::Machine& m) { m.kbc().set_dead(true); },
     .options = {"/p"},
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = TURN_OFF_ASKED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1,
     .host = GIVEN_BACK},
    // The finish waits about 450 s for the dead 8042; the EC switches off 3 s after shutdown.
    {.name = "Dead8042WithShutdownEndsWithTheMachineOff",
     .fault = [](sim::Machine& m) { m.kbc().set_dead(true); },
     .end = SWITCHED_OFF,
     .status_line = FLASHED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1,
     .host = OFF_BEFORE_THE_FINISH},
    {.name = "SilentKeyboardCostsSecondsAndTheFlashGoesOn",
     .fault = [](sim::Machine& m) { m.kbc().set_keyboard_silent(true); },
     .options = {"/p"},
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = TURN_OFF_ASKED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1,
     .host = GIVEN_BACK},
    // The finish waits 10 s for the keyboard's answer to 0xF4; the EC switches off after 3 s.
    {.name = "SilentKeyboardWithShutdownEndsWithTheMachineOff",
     .fault = [](sim::Machine& m) { m.kbc().set_keyboard_silent(true); },
     .end = SWITCHED_OFF,
     .status_line = FLASHED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1,
     .host = OFF_BEFORE_THE_FINISH},
    {.name = "SilentAuxiliaryDeviceCostsSecondsAndTheFlashGoesOn",
     .fault = [](sim::Machine& m) { m.kbc().set_aux_silent(true); },
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1,
     .host = GIVEN_BACK},

    // --- Memory, one request after the other: the scan buffer, image halves 0 and 1, read-back
    // halves 0 and 1; in the 128 KiB mode four of each.
    {.name = "NoScanBufferFindsNoTags",
     .fault = memory_short<1>,
     .end = exits(REFUSED),
     .status_line = NOT_CORRECT,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .memory_requests = 1},
    {.name = "NoImageHalf0",
     .fault = memory_short<2>,
     .end = exits(REFUSED),
     .status_line = NO_MEMORY,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .memory_requests = 2},
    {.name = "NoImageHalf1",
     .fault = memory_short<3>,
     .end = exits(REFUSED),
     .status_line = NO_MEMORY,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .memory_requests = 3},
    {.name = "NoReadBackHalf0",
     .fault = memory_short<4>,
     .end = exits(REFUSED),
     .status_line = NO_MEMORY,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .memory_requests = 4},
    {.name = "NoReadBackHalf1",
     .fault = memory_short<5>,
     .end = exits(REFUSED),
     .status_line = NO_MEMORY,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .memory_requests = 5},
    {.name = "NoSixthMemoryRequestIsMade",
     .fault = memory_short<6>,
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1,
     .memory_requests = 5},
    {.name = "In128KModeNoScanBufferFindsNoTags",
     .fault = memory_short<1>,
     .options = {"/f2"},
     .end = exits(REFUSED),
     .status_line = NOT_CORRECT,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .memory_requests = 1},
    {.name = "In128KModeNoImageHalf0",
     .fault = memory_short<2>,
     .options = {"/f2"},
     .end = exits(REFUSED),
     .status_line = NO_MEMORY,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .memory_requests = 2},
    {.name = "In128KModeNoImageHalf1",
     .fault = memory_short<3>,
     .options = {"/f2"},
     .end = exits(REFUSED),
     .status_line = NO_MEMORY,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .memory_requests = 3},
    {.name = "In128KModeNoImageHalf2",
     .fault = memory_short<4>,
     .options = {"/f2"},
     .end = exits(REFUSED),
     .status_line = NO_MEMORY,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .memory_requests = 4},
    {.name = "In128KModeNoImageHalf3",
     .fault = memory_short<5>,
     .options = {"/f2"},
     .end = exits(REFUSED),
     .status_line = NO_MEMORY,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .memory_requests = 5},
    {.name = "In128KModeNoReadBackHalf0",
     .fault = memory_short<6>,
     .options = {"/f2"},
     .end = exits(REFUSED),
     .status_line = NO_MEMORY,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .memory_requests = 6},
    {.name = "In128KModeNoReadBackHalf1",
     .fault = memory_short<7>,
     .options = {"/f2"},
     .end = exits(REFUSED),
     .status_line = NO_MEMORY,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .memory_requests = 7},
    {.name = "In128KModeNoReadBackHalf2",
     .fault = memory_short<8>,
     .options = {"/f2"},
     .end = exits(REFUSED),
     .status_line = NO_MEMORY,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .memory_requests = 8},
    {.name = "In128KModeNoReadBackHalf3",
     .fault = memory_short<9>,
     .options = {"/f2"},
     .end = exits(REFUSED),
     .status_line = NO_MEMORY,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .memory_requests = 9},
    // A 64 KiB file in the 128 KiB mode: halves 2 and 3 are erased bytes.
    {.name = "In128KModeNoTenthMemoryRequestIsMade",
     .fault = memory_short<10>,
     .options = {"/f2"},
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1,
     .memory_requests = 9},

    // --- Saving the read-back (/r): a temporary file under a name not in use (ECROM000.TMP
    // here) is written, then renamed over "ECRom.bin".
    {.name = "ReadBackIsSaved",
     .options = {"/r"},
     .end = exits(DONE),
     .status_line = SAVED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .rom_file = RomFile::ReadBack},
    {.name = "ReadBackFileNotCreatedKeepsTheOldOne",
     .fault = [](sim::Machine& m) { m.files().faults().create_fails = TEMPORARY; },
     .options = {"/r"},
     .end = exits(EC_FAILED),
     .status_line = NOT_SAVED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .rom_file = RomFile::Kept},
    {.name = "ReadBackWithNoFileCreatableKeepsTheOldOne",
     .fault = [](sim::Machine& m) { m.files().faults().create_fails = "*"; },
     .options = {"/r"},
     .end = exits(EC_FAILED),
     .status_line = NOT_SAVED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .rom_file = RomFile::Kept},
    {.name = "ReadBackFirstWriteFailingKeepsTheOldOne",
     .fault = [](sim::Machine& m) { m.files().faults().write_fails = TEMPORARY; },
     .options = {"/r"},
     .end = exits(EC_FAILED),
     .status_line = NOT_SAVED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .rom_file = RomFile::Kept},
    {.name = "ReadBackWriteFailingInTheSecondHalfKeepsTheOldOne",
     .fault =
         [](sim::Machine& m) {
           m.files().faults().write_fails = "*";
           m.files().faults().write_fails_after = 40000;
         },
     .options = {"/r"},
     .end = exits(EC_FAILED),
     .status_line = NOT_SAVED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .rom_file = RomFile::Kept},
    {.name = "ReadBackCloseFailingKeepsTheOldOne",
     .fault = [](sim::Machine& m) { m.files().faults().close_fails = TEMPORARY; },
     .options = {"/r"},
     .end = exits(EC_FAILED),
     .status_line = NOT_SAVED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .rom_file = RomFile::Kept},
    // "ECRom.bin" itself is never created, written or closed: it is replaced by a rename.
    {.name = "ReadBackIsSavedWhateverFailsForTheFinalName",
     .fault =
         [](sim::Machine& m) {
           m.files().faults().create_fails = "ECRom.bin";
           m.files().faults().write_fails = "ECRom.bin";
           m.files().faults().close_fails = "ECRom.bin";
         },
     .options = {"/r"},
     .end = exits(DONE),
     .status_line = SAVED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .rom_file = RomFile::ReadBack},

    // The rename fails and changes nothing: the old file stays, the temporary one goes.
    {.name = "ReadBackRenameFailingKeepsTheOldOne",
     .fault = [](sim::Machine& m) { m.files().faults().rename_fails = "ECRom.bin"; },
     .options = {"/r"},
     .end = exits(EC_FAILED),
     .status_line = NOT_SAVED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .rom_file = RomFile::Kept},
    // DOS and FAT refuse to replace a read-only file: the old one stays, the temporary goes.
    {.name = "ReadBackOverAReadOnlyFileKeepsIt",
     .fault =
         [](sim::Machine& m) {
           std::filesystem::permissions(m.files().directory() / "ECRom.bin",
                                        std::filesystem::perms::owner_read |
                                            std::filesystem::perms::group_read |
                                            std::filesystem::perms::others_read);
         },
     .options = {"/r"},
     .end = exits(EC_FAILED),
     .status_line = NOT_SAVED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .rom_file = RomFile::Kept},
    // A file system that removes the old file before it renames: the temporary file is the
    // only copy left, so it stays, and the screen names it.
    {.name = "ReadBackRenameThatLostTheOldFileKeepsTheTemporaryOne",
     .fault =
         [](sim::Machine& m) {
           m.files().faults().rename_fails = "ECRom.bin";
           m.files().faults().rename_drops_target = true;
         },
     .options = {"/r"},
     .end = exits(EC_FAILED),
     .status_line = KEPT_IN_TEMPORARY,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .rom_file = RomFile::InTemporary},
    // The image itself has the first temporary name: it is neither written nor renamed.
    {.name = "ReadBackOfAnImageNamedLikeTheTemporaryKeepsTheImage",
     .image_name = TEMPORARY,
     .options = {"/r", "/p"},
     .end = exits(DONE),
     .status_line = SAVED,
     .also = TURN_OFF_ASKED,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .rom_file = RomFile::ReadBack},
    // Every read runs out of its wait (a mute EC names no project, so that is asked first):
    // 65536 bytes of 0xFF are not the EC's firmware and must not replace the user's copy.
    {.name = "ReadBackFromAMuteEcKeepsTheOldOne",
     .fault = ec_fault(ec_mute),
     .options = {"/r", "/p"},
     .keys = {KEY_Y},
     .end = exits(EC_FAILED),
     .status_line = NO_ANSWER,
     .also = TURN_OFF_ASKED,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .rom_file = RomFile::Kept},

    // Every byte is read until two reads in a row agree: a wrong answer is read again.
    {.name = "ReadBackOfAByteReadWrongOnceIsSavedAsTheEcHoldsIt",
     .fault = ec_fault(ec_bad_read<LOW_PROBE, 1>),
     .options = {"/r"},
     .end = exits(DONE),
     .status_line = SAVED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .rom_file = RomFile::ReadBack},
    // A byte that reads differently every time (more often than the read-back reads it) is not
    // known: the user's copy stays.
    {.name = "ReadBackFromAnEcWhoseAnswersKeepDifferingKeepsTheOldOne",
     .fault = ec_fault(ec_unsteady_read<LOW_PROBE, 8>),
     .options = {"/r"},
     .end = exits(EC_FAILED),
     .status_line = ANSWERS_DIFFER,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .rom_file = RomFile::Kept},

    // --- An image file of 4 GiB: a length past 32 bits is still a length, and not 64K to 128K.
    {.name = "ImageOf4GiBIsNot128K",
     .image_size = uint64_t{1} << 32,
     .options = {"/f2"},
     .end = exits(REFUSED),
     .status_line = "The ROM file size is 2147483647,it's wrong,check your file, please.",
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0},

    // --- Power and the second EC. Nothing is masked or hidden before the AC adapter test.
    {.name = "NoAcAdapterIsRefusedBeforeAnythingIsTaken",
     .fault = [](sim::Machine& m) { m.ec1().set_ac_present(false); },
     .end = exits(REFUSED),
     .status_line = "",
     .also = NO_AC_ADAPTER,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .host = GIVEN_BACK},
    {.name = "DeadSecondEcDoesNotMatter",
     .fault =
         [](sim::Machine& m) {
           m.ec2().faults().mute = true;
           m.ec2().faults().slow_us = UINT64_MAX;
         },
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = SHUTDOWN_ANNOUNCED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1},
};

class ZytburnrFaultMatrix : public FaultMatrixTest {};

TEST_P(ZytburnrFaultMatrix, RunEndsAsItsRowSays) {
  run_row(ZYTBURNR);
}

INSTANTIATE_TEST_SUITE_P(Faults, ZytburnrFaultMatrix,
                         ::testing::ValuesIn(with_refused_image_rows(ZYTBURNR_ROWS)), row_name);

}  // namespace
}  // namespace fault_matrix
