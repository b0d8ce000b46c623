// The UEFI backend's file services (but renaming) on the fake firmware.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "firmware_fixture.h"
#include "platform/files.h"
#include "platform/uefi/file_table.h"
#include "platform/uefi/volumes.h"

namespace {

// The whole content of a file, read through the platform operations; nullopt when it does not
// open.
std::optional<std::string> read_file(const char* name) {
  // read_file goes through the same open, read and close calls that the program uses.
  const FileHandle file = file_open_read(name);
  if (file == FILE_INVALID) return std::nullopt;
  std::string content;
  char buffer[7];  // smaller than the files: several reads
  int32_t got = 0;
  // Reads 7 bytes at a time until file_read returns 0 or less. A negative return also ends the
  // loop, but the EXPECT_EQ below then fails, so a read error never passes as a short file.
  while ((got = file_read(file, buffer, sizeof buffer)) > 0)
    content.append(buffer, static_cast<size_t>(got));
  EXPECT_EQ(got, 0);
  EXPECT_TRUE(file_close(file));
  return content;
}

class FindingNames : public FirmwareTestBothWays {
 protected:
  // FS0 holds the program's folder \ZYT and a file at its root. FS1's file can only be reached by
  // a name with a volume prefix.
  void SetUp() override {
    fs0().add_file("\\ZYT\\rom.bin", "the image in ZYT");
    fs0().add_file("\\TOP.BIN", "the image at the top");
    fs0().add_folder("\\ZYT\\sub");
    fs0().add_file("\\ZYT\\sub\\x.bin", "the image in ZYT\\sub");
    fs1().add_folder("\\DATA");
    fs1().add_file("\\DATA\\x.bin", "the image on FS1");
  }
};

struct NameCase {
  const char* name;
  std::optional<std::string> without_shell;
  std::optional<std::string> with_shell;
};

TEST_P(FindingNames, FindsNamesInTheProgramFolderOrWhereTheShellSays) {
  // Relative names resolve inside \ZYT, whatever their letter case, and a leading backslash starts
  // at FS0's root. FS1: names resolve only with the shell, and FS9 names no volume in either
  // setting.
  const NameCase cases[] = {
      {"rom.bin", "the image in ZYT", "the image in ZYT"},
      {"ROM.BIN", "the image in ZYT", "the image in ZYT"},
      {"sub/x.bin", "the image in ZYT\\sub", "the image in ZYT\\sub"},
      {"\\TOP.BIN", "the image at the top", "the image at the top"},
      {"FS1:\\DATA\\x.bin", std::nullopt, "the image on FS1"},
      {"FS9:\\DATA\\x.bin", std::nullopt, std::nullopt},
      {"sub", std::nullopt, std::nullopt},  // a folder is no file
      {"missing.bin", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // with_shell() picks which column of expectations applies to this instantiation.
    EXPECT_EQ(read_file(c.name), with_shell() ? c.with_shell : c.without_shell);
  }
}

// The suite runs once without the shell and once with it, and shell_name gives each run its
// suffix.
INSTANTIATE_TEST_SUITE_P(Firmware, FindingNames, BOTH_WAYS, shell_name);

using FileLength = FirmwareTest;

TEST_F(FileLength, ReadsLengthsPast2GiBAsTheLargest) {
  const std::pair<uint64_t, int32_t> cases[] = {
      {0, 0},
      {65536, 65536},
      {INT32_MAX, INT32_MAX},
      {uint64_t{INT32_MAX} + 1, INT32_MAX},
      {uint64_t{1} << 32, INT32_MAX},
      {(uint64_t{5} << 32) + 7, INT32_MAX},
  };
  // file refers to the entry inside the volume, so setting its size in the loop changes the size
  // the firmware reports while the data stays empty.
  fake::Entry& file = fs0().add_file("\\ZYT\\big.bin", "");
  for (const auto& [size, expected] : cases) {
    SCOPED_TRACE(size);
    file.size = size;
    // The -5 is an impossible length, so a call that left the output untouched would show.
    int32_t length = -5;
    ASSERT_TRUE(file_length("big.bin", &length));
    EXPECT_EQ(length, expected);
  }
}

TEST_F(FileLength, FailsWithoutTouchingTheLengthWhenThereIsNone) {
  fs0().add_file("\\ZYT\\locked.bin", "data");
  fs0().fail_info("\\ZYT\\locked.bin");
  // missing.bin does not open at all, while locked.bin opens but its information read fails. Both
  // must return false and leave the output alone.
  for (const char* name : {"missing.bin", "locked.bin"}) {
    SCOPED_TRACE(name);
    int32_t length = -5;
    EXPECT_FALSE(file_length(name, &length));
    EXPECT_EQ(length, -5);
  }
}

using CreateNew = FirmwareTest;

TEST_F(CreateNew, MakesAFileUnderAFreeName) {
  // The relative name puts the new file in \ZYT.
  const FileHandle file = file_create_new("new.bin");
  ASSERT_NE(file, FILE_INVALID);
  EXPECT_EQ(file_write(file, "fresh", 5), 5);
  EXPECT_TRUE(file_close(file));
  const fake::Entry* made = fs0().find("\\ZYT\\new.bin");
  ASSERT_NE(made, nullptr);
  EXPECT_FALSE(made->folder);
  EXPECT_EQ(made->data, "fresh");
}

struct TakenCase {
  const char* what;
  std::function<void(fake::Volume&)> setup;
  const char* name;
  FileHandle result;  // FILE_TAKEN: the caller may try another name; FILE_INVALID: it may not
};

TEST_F(CreateNew, LeavesWhatIsThereAlone) {
  // Anything already under the name gives FILE_TAKEN, whatever its letter case, content, read-only
  // flag or kind. A read-mode open that answers with a device error, a missing folder and an empty
  // name give FILE_INVALID instead.
  const TakenCase cases[] = {
      {"a file with data", [](fake::Volume& v) { v.add_file("\\ZYT\\a.bin", "old"); }, "A.BIN",
       FILE_TAKEN},
      {"an empty file", [](fake::Volume& v) { v.add_file("\\ZYT\\b.bin", ""); }, "b.bin",
       FILE_TAKEN},
      {"a read-only file",
       [](fake::Volume& v) { v.add_file("\\ZYT\\c.bin", "old").read_only = true; }, "c.bin",
       FILE_TAKEN},
      {"a folder", [](fake::Volume& v) { v.add_folder("\\ZYT\\d.bin"); }, "d.bin", FILE_TAKEN},
      {"a name that does not read as free",
       [](fake::Volume& v) {
         v.add_file("\\ZYT\\e.bin", "");
         v.fail_open("\\ZYT\\e.bin", EFI_DEVICE_ERROR, EFI_FILE_MODE_READ);
       },
       "e.bin", FILE_INVALID},
      {"a missing folder", [](fake::Volume&) {}, "nofolder\\f.bin", FILE_INVALID},
      {"no name", [](fake::Volume&) {}, "", FILE_INVALID},
  };
  for (const TakenCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case adds to the same volume, so each uses its own name and the earlier entries do not
    // get in the way.
    c.setup(fs0());
    // Comparing the listings shows that nothing was created, emptied or deleted, and the check on
    // open handles shows that no firmware handle was left behind.
    const auto before = fs0().listing();
    const FileHandle file = file_create_new(c.name);
    EXPECT_EQ(file, c.result);
    // Only non-negative results are treated as opened and closed.
    if (file >= 0) file_close(file);
    EXPECT_EQ(fs0().listing(), before);
    EXPECT_EQ(firmware_.open_handles(), 0);
  }
}

using OpenFiles = FirmwareTest;

TEST_F(OpenFiles, RefusesOneFileMoreThanTheTableHoldsAndClosesIt) {
  fs0().add_file("\\ZYT\\rom.bin", "image");
  for (size_t i = 0; i < uefi::FileTable::CAPACITY; ++i)
    ASSERT_EQ(file_open_read("rom.bin"), static_cast<FileHandle>(i));
  // The extra open is refused. The count of open handles below shows that the firmware handle it
  // got was closed again.
  EXPECT_EQ(file_open_read("rom.bin"), FILE_INVALID);
  // With the table full, creating a file fails and leaves no file on the volume.
  EXPECT_EQ(file_create_new("new.bin"), FILE_INVALID);
  EXPECT_EQ(fs0().find("\\ZYT\\new.bin"), nullptr);
  EXPECT_EQ(firmware_.open_handles(), static_cast<int>(uefi::FileTable::CAPACITY));
  EXPECT_TRUE(file_close(2));
  // A second close of slot 2 finds the slot free and fails, and the next open reuses that slot.
  EXPECT_FALSE(file_close(2));
  EXPECT_EQ(file_open_read("rom.bin"), 2);
}

// Information read for several files stays each file's own while the others are read: the
// rename holds the source's information while it reads the old file's.
struct InfoCase {
  const char* name;
  std::u16string leaf;
  uint64_t size;
  bool folder;
};

using FileInformation = FirmwareTestBothWays;

TEST_P(FileInformation, OfFilesHeldAtOnceDescribesEachItsOwnFile) {
  fs0().add_file("\\ZYT\\ECRom.tmp", "the new read-back, longer");
  fs0().add_file("\\ZYT\\ECRom.bin", "old");
  fs0().add_folder("\\ZYT\\Sub");
  const InfoCase cases[] = {
      {"ECRom.tmp", u"ECRom.tmp", 25, false},
      {"ECRom.bin", u"ECRom.bin", 3, false},
      {"Sub", u"Sub", 0, true},
  };
  constexpr size_t COUNT = std::size(cases);
  // turn is held while the backend's helpers are called directly, so TearDown does not find
  // firmware calls made during the program's turn.
  uefi::FirmwareTurn turn;
  EFI_FILE_HANDLE files[COUNT] = {};
  // Each file gets its own buffer, and all of them are filled before any is checked, so one read
  // overwriting another's information would be caught.
  uefi::FileInfoBuffer infos[COUNT];
  for (size_t i = 0; i < COUNT; ++i) {
    files[i] = uefi::open_named(cases[i].name, uefi::MODE_READ);
    ASSERT_NE(files[i], nullptr) << cases[i].name;
    ASSERT_TRUE(uefi::info_of(files[i], &infos[i])) << cases[i].name;
  }
  for (size_t i = 0; i < COUNT; ++i) {
    SCOPED_TRACE(cases[i].name);
    const EFI_FILE_INFO* info = infos[i].info();
    // FileName holds only the leaf, in the letter case the entry was made with.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info->FileName)), cases[i].leaf);
    EXPECT_EQ(info->FileSize, cases[i].size);
    EXPECT_EQ(uefi::is_folder(info), cases[i].folder);
    // These handles came from open_named, not from the table, so they are closed directly through
    // the firmware.
    files[i]->Close(files[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Firmware, FileInformation, BOTH_WAYS, shell_name);

}  // namespace
