// ZYTBURN2 under every fault the virtual notebook can inject: one row per fault, with the way
// the run ends, what the screen says, and the state of the second EC, the host and the files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "second_ec/zytburn2.h"
#include "tests/fault_matrix/fault_matrix.h"

namespace fault_matrix {
namespace {

using Mode = sim::Ec::Mode;

const std::string FLASHED = "Flash Completely !";
const std::string FLASH_ERROR = "Flash Error !";
const std::string PROJECT_PROMPT =
    "The project name of ROM file is different with system. Continue(Y/N)? n";
const std::string NOT_CORRECT = "ROM file is not correct !";
const std::string NO_SCAN_BUFFER = "Can't assign memory";
// A byte of the low half read back wrong: the diagnostic is written from column 5, over the
// "Verify...." that stood on the status line. Offsets count within their 4096-byte chunk.
const std::string LOW_PROBE_READ_AS_00 = "Vcount 1000,str1[k2]5a, str3[k2]00";
const std::string LOW_PROBE_READ_AS_FF = "Vcount 1000,str1[k2]5a, str3[k2]ffff";
const std::string FIRST_BYTE_READ_AS_FF = "Vcount  0,str1[k2]5a, str3[k2]ffff";

constexpr ScreenText TURN_OFF_ASKED{
    .column = 1, .row = 15, .text = "Please Turn Off Your System !"};

const Target ZYTBURN2{.program = "ZYTBURN2",
                      .entry = zytburn2_main,
                      .ec = &sim::Machine::ec2,
                      .ec_name = "EC2",
                      .other_ec = &sim::Machine::ec1,
                      .other_ec_name = "EC1"};

const std::vector<FaultRow> ZYTBURN2_ROWS = {
    {.name = "HealthyMachineIsFlashed",
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = TURN_OFF_ASKED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1,
     .memory_requests = 5},

    // --- The second EC's timing.
    {.name = "EcBusyTwoSecondsMidImageCostsNothing",
     .fault = ec_fault(ec_stall<1000, 2'000'000>),
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = TURN_OFF_ASKED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1},
    // Given up after more than 15 s on a byte of the high half. The erase and program frames
    // of the retry follow at once, while the EC is still busy, and are lost; that attempt
    // programs nothing, fails in the high half, and the next one flashes the image.
    {.name = "EcBusyPastTheGiveUpInTheHighHalfIsFlashedOnALaterAttempt",
     .fault = ec_fault(ec_stall<HIGH_PROBE + 1, 16'100'000>),
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = TURN_OFF_ASKED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 3},
    // known: the same on a byte of the low half. The byte given up on is never programmed, the
    // retry's frames are lost to the busy EC, and its verify stops at that byte: the run fails
    // and leaves the EC in flash mode for a new run, as after any low-half difference.
    {.name = "EcBusyPastTheGiveUpInTheLowHalfStopsAtTheByteGivenUp",
     .fault = ec_fault(ec_stall<LOW_PROBE + 1, 16'100'000>),
     .end = exits(EC_FAILED),
     .status_line = LOW_PROBE_READ_AS_FF,
     .ec_mode = Mode::Flash,
     .flash = image_up_to(LOW_PROBE),
     .attempts = 2},
    // Every attempt gives up after 16 s. The erase frames and the exit from flash mode are
    // written into the full input buffer and never taken.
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
     .also = TURN_OFF_ASKED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1},
    // A mute EC names no project (16 bytes of 0xFF), so the project is asked about. It takes
    // the image, but its first byte read back is the 0xFF the data port holds.
    {.name = "MuteEcStopsAtTheFirstByteReadBack",
     .fault = ec_fault(ec_mute),
     .keys = {KEY_Y},
     .end = exits(EC_FAILED),
     .status_line = FIRST_BYTE_READ_AS_FF,
     .ec_mode = Mode::Flash,
     .flash = IMAGE,
     .attempts = 1},
    {.name = "MuteEcIsRefusedWhenTheProjectQuestionIsAnsweredN",
     .fault = ec_fault(ec_mute),
     .keys = {KEY_N},
     .end = exits(REFUSED),
     .status_line = PROJECT_PROMPT,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0},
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
    {.name = "EcThatTakesNoByteIsRefusedWhenTheProjectQuestionIsAnsweredN",
     .fault = ec_fault(ec_slow<UINT64_MAX>),
     .keys = {KEY_N},
     .end = exits(REFUSED),
     .status_line = PROJECT_PROMPT,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0},

    // --- Bit errors reading the flash back. A difference in the low half stops the run at
    // once and leaves the EC in flash mode for a new run; one in the high half is retried.
    {.name = "TransientBitErrorInTheLowHalfStopsTheRun",
     .fault = ec_fault(ec_bad_read<LOW_PROBE, 1>),
     .end = exits(EC_FAILED),
     .status_line = LOW_PROBE_READ_AS_00,
     .ec_mode = Mode::Flash,
     .flash = IMAGE,
     .attempts = 1},
    {.name = "PermanentBitErrorInTheLowHalfStopsTheRun",
     .fault = ec_fault(ec_bad_read<LOW_PROBE, UINT32_MAX>),
     .end = exits(EC_FAILED),
     .status_line = LOW_PROBE_READ_AS_00,
     .ec_mode = Mode::Flash,
     .flash = IMAGE,
     .attempts = 1},
    {.name = "TransientBitErrorInTheHighHalfIsFlashedOnTheSecondAttempt",
     .fault = ec_fault(ec_bad_read<HIGH_PROBE, 1>),
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = TURN_OFF_ASKED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 2},
    // No erase follows the last attempt: the flash keeps the image it could not read back.
    {.name = "PermanentBitErrorInTheHighHalfFailsAfterElevenAttempts",
     .fault = ec_fault(ec_bad_read<HIGH_PROBE, UINT32_MAX>),
     .end = exits(EC_FAILED),
     .status_line = FLASH_ERROR,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 11},

    // --- The 8042 and the devices behind it. A dead 8042 never takes 0xF5 or 0xAD, and a
    // silent keyboard never acts on 0xF5: the model then shows the keyboard as it was before
    // the run, which is what the program's own enabling would have left.
    {.name = "Dead8042CostsMinutesAndTheFlashGoesOn",
     .fault = [](sim::Machine& m) { m.kbc().set_dead(true); },
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = TURN_OFF_ASKED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1,
     .host = GIVEN_BACK},
    {.name = "SilentKeyboardCostsSecondsAndTheFlashGoesOn",
     .fault = [](sim::Machine& m) { m.kbc().set_keyboard_silent(true); },
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = TURN_OFF_ASKED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1,
     .host = GIVEN_BACK},
    {.name = "SilentAuxiliaryDeviceCostsSecondsAndTheFlashGoesOn",
     .fault = [](sim::Machine& m) { m.kbc().set_aux_silent(true); },
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = TURN_OFF_ASKED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1,
     .host = GIVEN_BACK},

    // --- Memory, one request after the other: the scan buffer, image low and high half,
    // read-back low and high half. A missing half is refused without a message.
    {.name = "NoScanBufferIsRefused",
     .fault = memory_short<1>,
     .end = exits(REFUSED),
     .status_line = NO_SCAN_BUFFER,
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .memory_requests = 1},
    {.name = "NoImageLowHalf",
     .fault = memory_short<2>,
     .end = exits(REFUSED),
     .status_line = "",
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .memory_requests = 2},
    {.name = "NoImageHighHalf",
     .fault = memory_short<3>,
     .end = exits(REFUSED),
     .status_line = "",
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .memory_requests = 3},
    {.name = "NoReadBackLowHalf",
     .fault = memory_short<4>,
     .end = exits(REFUSED),
     .status_line = "",
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .memory_requests = 4},
    {.name = "NoReadBackHighHalf",
     .fault = memory_short<5>,
     .end = exits(REFUSED),
     .status_line = "",
     .ec_mode = Mode::Normal,
     .flash = UNTOUCHED,
     .attempts = 0,
     .memory_requests = 5},
    {.name = "NoSixthMemoryRequestIsMade",
     .fault = memory_short<6>,
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = TURN_OFF_ASKED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1,
     .memory_requests = 5},

    // --- The image file.
    // The scan and the block have taken all 65536 bytes; the loop's next read, past the end of
    // the image, fails. Nothing that was to be flashed is missing.
    {.name = "ReadFailingPastTheEndOfTheImageCostsNothing",
     .fault =
         [](sim::Machine& m) {
           m.files().faults().read_fails = "rom.bin";
           m.files().faults().read_fails_after = 2 * IMAGE_SIZE;
         },
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = TURN_OFF_ASKED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1},

    // --- Power and the main EC: neither is needed to flash the second EC.
    {.name = "NoAcAdapterIsNotAskedAbout",
     .fault = [](sim::Machine& m) { m.ec1().set_ac_present(false); },
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = TURN_OFF_ASKED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1},
    // The flash maker then reads as 0xFF, which selects the page-program instruction.
    {.name = "MuteMainEcDoesNotMatter",
     .fault = [](sim::Machine& m) { m.ec1().faults().mute = true; },
     .end = exits(DONE),
     .status_line = FLASHED,
     .also = TURN_OFF_ASKED,
     .ec_mode = Mode::Normal,
     .flash = IMAGE,
     .attempts = 1},
};

class Zytburn2FaultMatrix : public FaultMatrixTest {};

TEST_P(Zytburn2FaultMatrix, RunEndsAsItsRowSays) {
  run_row(ZYTBURN2);
}

INSTANTIATE_TEST_SUITE_P(Faults, Zytburn2FaultMatrix,
                         ::testing::ValuesIn(with_refused_image_rows(ZYTBURN2_ROWS)), row_name);

}  // namespace
}  // namespace fault_matrix
