// Reading the ROM back into "ECRom.bin" (/r) and erasing only (/e): what reaches the EC, what
// lands in the file, and what happens to an older "ECRom.bin" when the new one cannot be saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "main_ec/read_check.h"
#include "zytburnr_fixture.h"

namespace zytburnr_test {
namespace {

using zytburnr_test::PrintTo;  // found by argument lookup for the cases below

const std::string SAVED = "Reading finish now ..... Will be Save to file(\"ECRom.bin\")";
const std::string NOT_SAVED = "Can not save file(\"ECRom.bin\") !  The old file, if any, is kept.";
const std::string ANSWERS_DIFFER =
    "EC answers differ: \"ECRom.bin\" not saved !  The old file, if any, is kept.";
const std::string NO_ANSWER =
    "EC gave no answer: \"ECRom.bin\" not saved !  The old file, if any, is kept.";
const std::string SHUTDOWN_NOTICE =
    "In current system, Please kindly Waitting for 3 seconds to shutdown";
const std::string READ_FRAME = "EC1 frame READ block 0";
// The flash is read twice: the second read checks the first.
const std::vector<std::string> READ_BACK_ON_WIRE{
    "EC1 cmd 0xDC ENTER_FLASH",
    READ_FRAME,
    "EC1 65536 bytes read from EC1 flash 0x000000-0x00FFFF",
    READ_FRAME,
    "EC1 65536 bytes read from EC1 flash 0x000000-0x00FFFF",
    "EC1 frame EXIT_FLASH",
    "EC1 cmd 0x95 SHUTDOWN"};
const std::vector<uint8_t> OLD_FILE{'o', 'l', 'd', ' ', 'r', 'o', 'm'};
const char TEMPORARY[] = "ECROM000.TMP";

// An older read-back file lies in the directory and the flash holds something unlike the image.
class ZytburnrReadBackTest : public ZytburnrTest {
 protected:
  std::vector<uint8_t> prepare(uint32_t image_size) {
    put_image({.size = image_size});
    write_file("ECRom.bin", OLD_FILE);
    const std::vector<uint8_t> flash = fill_flash();
    record();
    watch();
    return flash;
  }
};

struct ReadBackCase {
  const char* name;
  uint32_t image_size;
  std::vector<std::string> options;
};

const ReadBackCase READ_BACK_CASES[] = {
    {"Mode64K", KIB64, {"/r"}},
    {"Mode128KStillReadsTheFirst64K", KIB128, {"/r", "/f2"}},
    {"ReadBackWinsOverEraseOnly", KIB64, {"/e", "/r"}},
};

class ZytburnrReadBack : public ZytburnrReadBackTest,
                         public ::testing::WithParamInterface<ReadBackCase> {};

TEST_P(ZytburnrReadBack, SavesTheFirst64KOfTheFlashAndChangesNothing) {
  const ReadBackCase& c = GetParam();
  const std::vector<uint8_t> flash = prepare(c.image_size);
  std::vector<std::string> args{"rom.bin"};
  args.insert(args.end(), c.options.begin(), c.options.end());

  const sim::RunResult result = run(args);

  EXPECT_TRUE(result.exited(DONE)) << result.reason;
  expect_nothing_left(result);
  EXPECT_EQ(read_file("ECRom.bin"), std::vector<uint8_t>(flash.begin(), flash.begin() + KIB64));
  EXPECT_FALSE(file_exists(TEMPORARY));
  EXPECT_EQ(machine().ec1().flash(), flash);
  EXPECT_EQ(flash_events(), READ_BACK_ON_WIRE);

  EXPECT_EQ(statuses(), (std::vector<std::string>{"Reading ROM....", SAVED}));
  EXPECT_EQ(cell(4, 13).fg, YELLOW);
  EXPECT_EQ(text_at(3, 11, 76), std::string(1, char(FRAME_BAR)) + std::string(74, char(CELL)) +
                                    std::string(1, char(FRAME_BAR)));
  for (int column = 4; column <= 77; ++column)
    EXPECT_EQ(cell(column, 11).fg, WHITE) << "column " << column;
  EXPECT_EQ(cell(17, 7).ch, DOT);  // nothing erased
  EXPECT_EQ(rtrim(text_at(1, 15, 80)), "System will auto shutdown......");
  EXPECT_EQ(notices().back(), SHUTDOWN_NOTICE);
}

INSTANTIATE_TEST_SUITE_P(Zytburnr, ZytburnrReadBack, ::testing::ValuesIn(READ_BACK_CASES),
                         CaseName());

// Every way the new file can fail to be written keeps the old one.
struct SaveFailureCase {
  const char* name;
  const char* create_fails;
  const char* write_fails;
  uint64_t write_fails_after;
  const char* close_fails;
};

const SaveFailureCase SAVE_FAILURE_CASES[] = {
    {"TemporaryNotCreated", TEMPORARY, "", 0, ""},
    {"NothingCanBeCreated", "*", "", 0, ""},
    {"FirstWriteFails", "", TEMPORARY, 0, ""},
    {"WriteFailsInTheSecondHalf", "", "*", 40000, ""},
    {"CloseFails", "", "", 0, TEMPORARY},
};

class ZytburnrReadBackNotSaved : public ZytburnrReadBackTest,
                                 public ::testing::WithParamInterface<SaveFailureCase> {};

TEST_P(ZytburnrReadBackNotSaved, KeepsTheOldFileAndReportsTheFailure) {
  prepare(KIB64);
  const SaveFailureCase& c = GetParam();
  sim::FileFaults& faults = machine().files().faults();
  faults.create_fails = c.create_fails;
  faults.write_fails = c.write_fails;
  faults.write_fails_after = c.write_fails_after;
  faults.close_fails = c.close_fails;

  const sim::RunResult result = run({"rom.bin", "/r"});

  EXPECT_TRUE(result.exited(EC_FAILED)) << result.reason;
  expect_nothing_left(result);
  EXPECT_EQ(read_file("ECRom.bin"), OLD_FILE);
  EXPECT_FALSE(file_exists(TEMPORARY));
  EXPECT_EQ(status(), NOT_SAVED);
  // Light red, its two trailing blanks included.
  EXPECT_EQ(cell(4, 13).fg, LIGHT_RED);
  EXPECT_EQ(cell(4 + 65, 13).fg, LIGHT_RED);
  EXPECT_EQ(cell(4 + 66, 13).fg, WHITE);
  // The power action still takes place.
  EXPECT_EQ(flash_events(), READ_BACK_ON_WIRE);
  EXPECT_EQ(rtrim(text_at(1, 15, 80)), "System will auto shutdown......");
  EXPECT_EQ(notices().back(), SHUTDOWN_NOTICE);
  EXPECT_EQ(machine().power().state(), sim::PowerState::ShutdownPending);
}

INSTANTIATE_TEST_SUITE_P(Zytburnr, ZytburnrReadBackNotSaved,
                         ::testing::ValuesIn(SAVE_FAILURE_CASES), CaseName());

// One flash byte whose reads give wrong answers: every read of the flash is checked against the
// next, and only what two reads in a row gave alike is saved. An answer that differs each time
// is never saved, however long it goes on.
constexpr uint32_t UNSTEADY_ADDRESS = 0x2000;

enum class SavedAs : uint8_t {
  Flash,       // the flash as it is
  LastAnswer,  // the flash with the last wrong answer at UNSTEADY_ADDRESS
  Nothing,     // the old file kept
};

struct UnsteadyReadCase {
  const char* name;
  std::vector<uint8_t> answers;  // the first reads of the byte give these, one read each
  bool every_read;               // the one answer is given by every read
  SavedAs saved;
  size_t read_frames;  // reads of the flash
};

// `count` answers, each unlike the one before.
std::vector<uint8_t> alternating(size_t count) {
  std::vector<uint8_t> answers;
  for (size_t i = 0; i < count; ++i)
    answers.push_back(i % 2 == 0 ? 0x00 : 0x11);
  return answers;
}

const UnsteadyReadCase UNSTEADY_READ_CASES[] = {
    {"OneWrongAnswerIsReadAgain", {0x00}, false, SavedAs::Flash, 3},
    {"TwoDifferentWrongAnswersAreReadAgain", {0x00, 0x11}, false, SavedAs::Flash, 4},
    {"TheSameAnswerOnEveryReadIsWhatTheEcHolds", {0x00}, true, SavedAs::LastAnswer, 2},
    // The last read allowed agrees with the one before it.
    {"AnswersDifferingUntilTheLastReadAreSaved", alternating(READ_CHECK_PASSES - 1), false,
     SavedAs::Flash, 1 + READ_CHECK_PASSES},
    {"AnswersDifferingOnEveryReadKeepTheOldFile", alternating(READ_CHECK_PASSES), false,
     SavedAs::Nothing, 1 + READ_CHECK_PASSES},
};

class ZytburnrUnsteadyReadBack : public ZytburnrReadBackTest,
                                 public ::testing::WithParamInterface<UnsteadyReadCase> {};

TEST_P(ZytburnrUnsteadyReadBack, SavesOnlyWhatTwoReadsInARowGaveAlike) {
  const UnsteadyReadCase& c = GetParam();
  const std::vector<uint8_t> flash = prepare(KIB64);
  for (const uint8_t answer : c.answers) {
    ASSERT_NE(answer, flash[UNSTEADY_ADDRESS]);
    machine().ec1().faults().bad_reads.push_back(
        {UNSTEADY_ADDRESS, answer, c.every_read ? UINT32_MAX : 1});
  }

  const sim::RunResult result = run({"rom.bin", "/r"});

  expect_nothing_left(result);
  EXPECT_FALSE(file_exists(TEMPORARY));
  EXPECT_EQ(events_starting(READ_FRAME).size(), c.read_frames);
  EXPECT_EQ(machine().ec1().flash(), flash);
  std::vector<uint8_t> read_back(flash.begin(), flash.begin() + KIB64);
  switch (c.saved) {
    case SavedAs::LastAnswer:
      read_back[UNSTEADY_ADDRESS] = c.answers.back();
      [[fallthrough]];
    case SavedAs::Flash:
      EXPECT_TRUE(result.exited(DONE)) << result.reason;
      EXPECT_EQ(read_file("ECRom.bin"), read_back);
      EXPECT_EQ(status(), SAVED);
      break;
    case SavedAs::Nothing:
      EXPECT_TRUE(result.exited(EC_FAILED)) << result.reason;
      EXPECT_EQ(read_file("ECRom.bin"), OLD_FILE);
      EXPECT_EQ(status(), ANSWERS_DIFFER);
      EXPECT_EQ(cell(4, 13).fg, LIGHT_RED);
      EXPECT_EQ(cell(4 + 73, 13).fg, LIGHT_RED);
      // The EC itself is fine: the power action still takes place.
      EXPECT_EQ(notices().back(), SHUTDOWN_NOTICE);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Zytburnr, ZytburnrUnsteadyReadBack,
                         ::testing::ValuesIn(UNSTEADY_READ_CASES), CaseName());

// An EC that stops answering while its first read is checked: nothing is saved, as when it
// stops during the first read.
TEST_F(ZytburnrReadBackTest, EcSilentDuringTheCheckKeepsTheOldFile) {
  prepare(KIB64);
  // The first read takes 0.52 s to 0.65 s of virtual time, the check 0.65 s to 0.78 s.
  machine().clock().schedule_at(700'000, [this] { machine().ec1().faults().mute = true; });

  const sim::RunResult result = run({"rom.bin", "/r"});

  EXPECT_TRUE(result.exited(EC_FAILED)) << result.reason;
  expect_nothing_left(result);
  EXPECT_EQ(events_starting(READ_FRAME).size(), 2u);
  EXPECT_EQ(events_starting("EC1 65536 bytes read").size(), 1u);
  EXPECT_EQ(status(), NO_ANSWER);
  EXPECT_EQ(read_file("ECRom.bin"), OLD_FILE);
  EXPECT_FALSE(file_exists(TEMPORARY));
}

// The temporary name is only ever a new file: names already taken, by the user's files or by
// the image itself, are passed over and left as they were.
TEST_F(ZytburnrReadBackTest, TemporaryNamesInUseArePassedOver) {
  const std::vector<uint8_t> flash = prepare(KIB64);
  const std::vector<uint8_t> image = read_file("rom.bin");
  const std::vector<uint8_t> user_file{'m', 'i', 'n', 'e'};
  write_file("ECROM000.TMP", image);
  write_file("ECROM001.TMP", user_file);
  std::filesystem::create_directory(machine().files().directory() / "ECROM002.TMP");

  const sim::RunResult result = run({"ECROM000.TMP", "/r"});

  EXPECT_TRUE(result.exited(DONE)) << result.reason;
  EXPECT_EQ(status(), SAVED);
  EXPECT_EQ(read_file("ECRom.bin"), std::vector<uint8_t>(flash.begin(), flash.begin() + KIB64));
  EXPECT_EQ(read_file("ECROM000.TMP"), image);
  EXPECT_EQ(read_file("ECROM001.TMP"), user_file);
  EXPECT_TRUE(std::filesystem::is_directory(machine().files().directory() / "ECROM002.TMP"));
  EXPECT_FALSE(file_exists("ECROM003.TMP"));
}

// A replace that fails leaves the old file and no temporary one; where the file system took
// the old file away before failing, the temporary file is the only copy: it stays, named.
class ZytburnrReadBackReplaceFails : public ZytburnrReadBackTest,
                                     public ::testing::WithParamInterface<bool> {};

TEST_P(ZytburnrReadBackReplaceFails, LeavesTheOldFileOrTheOnlyCopy) {
  const bool drops_old_file = GetParam();
  const std::vector<uint8_t> flash = prepare(KIB64);
  machine().files().faults().rename_fails = "ECRom.bin";
  machine().files().faults().rename_drops_target = drops_old_file;

  const sim::RunResult result = run({"rom.bin", "/r"});

  EXPECT_TRUE(result.exited(EC_FAILED)) << result.reason;
  EXPECT_EQ(cell(4, 13).fg, LIGHT_RED);
  if (drops_old_file) {
    EXPECT_EQ(status(),
              "Can not save file(\"ECRom.bin\") !  The read-back is kept in ECROM000.TMP");
    EXPECT_FALSE(file_exists("ECRom.bin"));
    EXPECT_EQ(read_file(TEMPORARY), std::vector<uint8_t>(flash.begin(), flash.begin() + KIB64));
  } else {
    EXPECT_EQ(status(), NOT_SAVED);
    EXPECT_EQ(read_file("ECRom.bin"), OLD_FILE);
    EXPECT_FALSE(file_exists(TEMPORARY));
  }
}

INSTANTIATE_TEST_SUITE_P(Zytburnr, ZytburnrReadBackReplaceFails, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "OldFileDropped" : "NothingChanged";
                         });

class ZytburnrEraseOnly : public ZytburnrReadBackTest {};

TEST_F(ZytburnrEraseOnly, ErasesOnceProgramsNothingAndClaimsNoFlash) {
  prepare(KIB64);

  const sim::RunResult result = run({"rom.bin", "/e"});

  EXPECT_TRUE(result.exited(DONE)) << result.reason;
  expect_nothing_left(result);
  EXPECT_TRUE(flash_holds({}));
  EXPECT_EQ(flash_events(),
            (std::vector<std::string>{"EC1 cmd 0xDC ENTER_FLASH", "EC1 frame ERASE block 0",
                                      "EC1 frame EXIT_FLASH", "EC1 cmd 0x95 SHUTDOWN"}));
  EXPECT_EQ(statuses(), std::vector<std::string>{});
  EXPECT_EQ(cell(17, 7).ch, '*');
  EXPECT_EQ(cell(17, 8).ch, DOT);
  EXPECT_EQ(read_file("ECRom.bin"), OLD_FILE);
  EXPECT_EQ(rtrim(text_at(1, 15, 80)), "System will auto shutdown......");
  EXPECT_EQ(notices().back(), SHUTDOWN_NOTICE);
}

}  // namespace
}  // namespace zytburnr_test
