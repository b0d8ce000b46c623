// Replacing a file on the fake firmware, the way the read-back replaces ECRom.bin: FAT cannot
// rename onto a name in use, so the old file is deleted first; whatever can stop the rename must
// be found before that.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "platform/files.h"

namespace {

// The two contents differ so that a listing shows which data ended up under which name.
const std::string NEW_DATA = "the new read-back";
const std::string OLD_DATA = "the old read-back";

// Each test starts with both files in \ZYT on fs0. Bare names passed to file_rename resolve inside
// that folder, as the expected listings show.
class Rename : public FirmwareTestBothWays {
 protected:
  void SetUp() override {
    fs0().add_file("\\ZYT\\ECRom.tmp", NEW_DATA);
    fs0().add_file("\\ZYT\\ECRom.bin", OLD_DATA);
  }
};

TEST_P(Rename, ReplacesTheOldFile) {
  EXPECT_TRUE(file_rename("ECRom.tmp", "ECRom.bin"));
  const std::map<std::string, std::string> after = {{"\\ZYT", "<folder>"},
                                                    {"\\ZYT\\ECRom.bin", NEW_DATA}};
  // ECRom.tmp is gone and ECRom.bin holds NEW_DATA, so the old contents were removed rather than
  // kept under another name.
  EXPECT_EQ(fs0().listing(), after);
}

TEST_P(Rename, GivesTheNameWhereThereIsNoOldFile) {
  EXPECT_TRUE(file_rename("ECRom.tmp", "Fresh.bin"));
  const std::map<std::string, std::string> after = {
      {"\\ZYT", "<folder>"}, {"\\ZYT\\ECRom.bin", OLD_DATA}, {"\\ZYT\\Fresh.bin", NEW_DATA}};
  // With no file in the way, nothing is deleted: the old ECRom.bin keeps OLD_DATA beside the
  // renamed file.
  EXPECT_EQ(fs0().listing(), after);
}

TEST_P(Rename, OfAFileToItselfKeepsIt) {
  const auto before = fs0().listing();
  // Renaming a file onto itself must succeed without the delete step, which would otherwise remove
  // the only copy.
  EXPECT_TRUE(file_rename("ECRom.bin", "ECRom.bin"));
  // Differs only in case, so the match against the existing name must ignore case; otherwise
  // ECRom.bin would be deleted as an old file in the way.
  EXPECT_TRUE(file_rename("ECRom.bin", "ecrom.BIN"));
  EXPECT_EQ(fs0().listing(), before);
}

// Whatever stops the rename is found before the old file is deleted: nothing changes.
struct RefusedCase {
  const char* name;
  // Runs after the two standard files are added, to put the obstacle in place.
  std::function<void(fake::Firmware&)> setup;
  const char* from;
  std::string to;
  // Set for targets that name a volume, such as FS1:. Such cases run only with the shell present.
  bool shell_only;
};

const RefusedCase REFUSED_CASES[] = {
    {"NoSource", [](fake::Firmware&) {}, "Missing.tmp", "ECRom.bin", false},
    {"SourceInformationUnreadable",
     [](fake::Firmware& f) { f.fs0().fail_info("\\ZYT\\ECRom.tmp"); }, "ECRom.tmp", "ECRom.bin",
     false},
    {"SourceIsAFolder", [](fake::Firmware& f) { f.fs0().add_folder("\\ZYT\\Dir.tmp"); }, "Dir.tmp",
     "ECRom.bin", false},
    {"OldNameIsAFolder", [](fake::Firmware& f) { f.fs0().add_folder("\\ZYT\\Dir.bin"); },
     "ECRom.tmp", "Dir.bin", false},
    {"OldFileReadOnly",
     [](fake::Firmware& f) { f.fs0().find("\\ZYT\\ECRom.bin")->read_only = true; }, "ECRom.tmp",
     "ECRom.bin", false},
    {"OldFileDoesNotOpen",
     [](fake::Firmware& f) { f.fs0().fail_open("\\ZYT\\ECRom.bin", EFI_DEVICE_ERROR); },
     "ECRom.tmp", "ECRom.bin", false},
    {"OldFileNotDeleted", [](fake::Firmware& f) { f.fs0().delete_fails = true; }, "ECRom.tmp",
     "ECRom.bin", false},
    {"AnotherFolder",
     [](fake::Firmware& f) {
       f.fs0().add_folder("\\ZYT\\SUB");
       f.fs0().add_file("\\ZYT\\SUB\\ECRom.bin", OLD_DATA);
     },
     "ECRom.tmp", "SUB\\ECRom.bin", false},
    {"RootFolder", [](fake::Firmware& f) { f.fs0().add_file("\\ECRom.bin", OLD_DATA); },
     "ECRom.tmp", "\\ECRom.bin", false},
    {"NameTooLong", [](fake::Firmware&) {}, "ECRom.tmp", std::string(300, 'x'), false},
    {"AnotherVolume",
     [](fake::Firmware& f) {
       f.fs1().add_folder("\\ZYT");
       f.fs1().add_file("\\ZYT\\ECRom.bin", OLD_DATA);
     },
     "ECRom.tmp", "FS1:\\ZYT\\ECRom.bin", true},
    {"VolumeTheShellDoesNotKnow", [](fake::Firmware&) {}, "ECRom.tmp", "FS9:\\ZYT\\ECRom.bin",
     true},
};

struct RefusedParam {
  const RefusedCase* refused;
  // Shell mode handed to the fixture's constructor.
  fake::Shell shell;
  // Lets gtest report a failing parameter by its case name rather than by the struct's raw bytes.
  friend void PrintTo(const RefusedParam& param, std::ostream* out) { *out << param.refused->name; }
};

// Each case yields a shell-present parameter, and cases not marked shell_only also yield a
// shell-absent one. NoSource therefore gives two parameters and AnotherVolume gives one.
std::vector<RefusedParam> refused_params() {
  std::vector<RefusedParam> params;
  for (const RefusedCase& c : REFUSED_CASES) {
    if (!c.shell_only) params.push_back({&c, fake::Shell::Absent});
    params.push_back({&c, fake::Shell::Present});
  }
  return params;
}

std::string refused_name(const testing::TestParamInfo<RefusedParam>& info) {
  // For example, "NoSourceWithShell".
  return std::string(info.param.refused->name) +
         (info.param.shell == fake::Shell::Present ? "WithShell" : "WithoutShell");
}

class RenameRefused : public FirmwareTest, public testing::WithParamInterface<RefusedParam> {
 protected:
  // The parameter is read in the constructor so that the base fixture is built with the chosen
  // shell mode.
  RenameRefused() : FirmwareTest(GetParam().shell) {}
};

TEST_P(RenameRefused, LeavesBothFilesAlone) {
  const RefusedCase& c = *GetParam().refused;
  fs0().add_file("\\ZYT\\ECRom.tmp", NEW_DATA);
  fs0().add_file("\\ZYT\\ECRom.bin", OLD_DATA);
  // The obstacle is applied after the standard files exist, so OldFileReadOnly can find ECRom.bin.
  c.setup(firmware_);
  const auto before0 = fs0().listing();
  // fs1 is compared too, because the cross-volume cases put a file there.
  const auto before1 = fs1().listing();
  EXPECT_FALSE(file_rename(c.from, c.to.c_str()));
  EXPECT_EQ(fs0().listing(), before0);
  EXPECT_EQ(fs1().listing(), before1);
}

INSTANTIATE_TEST_SUITE_P(Firmware, RenameRefused, testing::ValuesIn(refused_params()),
                         refused_name);

// The one failure that cannot be checked for: the firmware's rename itself, after the delete.
// The source then holds the only copy, and is left where it is.
TEST_P(Rename, KeepsTheSourceWhenTheRenameFailsAfterTheDelete) {
  // Only the firmware's rename fails; the delete of ECRom.bin still goes ahead.
  fs0().rename_fails = true;
  EXPECT_FALSE(file_rename("ECRom.tmp", "ECRom.bin"));
  const std::map<std::string, std::string> after = {{"\\ZYT", "<folder>"},
                                                    {"\\ZYT\\ECRom.tmp", NEW_DATA}};
  // The old ECRom.bin is gone, and the tmp file keeps NEW_DATA under its own name.
  EXPECT_EQ(fs0().listing(), after);
}

// Runs every Rename test once for each value in BOTH_WAYS, with each run named by shell_name.
INSTANTIATE_TEST_SUITE_P(Firmware, Rename, BOTH_WAYS, shell_name);

}  // namespace
