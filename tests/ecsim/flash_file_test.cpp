/*
 * Tests replace_file and load_flash on real files in a scratch folder. replace_file must put new
 * bytes in place of a file while keeping its mode, owner, group, symbolic link and extra hard-link
 * names, and must leave no extra name in the folder. On failure it must keep the old file and
 * return a message that names the quoted path and the system's reason. load_flash must copy only a
 * file whose size equals the flash, must leave the flash erased when the file is missing, and must
 * leave it as it was on any other failure. FileSizeLimit lowers the writable file size to stand in
 * for a full disk.
 */
#include "apps/ecsim/flash_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "tests/ecsim/scratch_dir.h"

namespace {

using ecsim_test::read_text;
using ecsim_test::write_text;

// The text's characters as bytes, with no terminating zero, since std::string's range excludes it.
std::vector<uint8_t> bytes_of(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The permission bits together with setuid, setgid and sticky (mask 07777), with the file-type
// bits dropped, so the result compares directly with 0640. A failed stat is reported and leaves
// the zeroed mode, which is 0.
mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The old contents are longer than the new, so a write that did not truncate would leave a tail
// behind "new". dir.names() catches any temporary file left beside the target.
TEST(EcsimReplaceFile, NewContentsReplaceTheOldKeepingTheModeAndLeavingNothingBehind) {
  ecsim_test::ScratchDir dir;
  write_text(dir / "ec1.bin", "old contents, longer than the new");
  ::chmod((dir / "ec1.bin").c_str(), 0640);
  EXPECT_EQ(ecsim::replace_file(dir / "ec1.bin", bytes_of("new")), std::nullopt);
  EXPECT_EQ(read_text(dir / "ec1.bin"), "new");
  EXPECT_EQ(mode_of(dir / "ec1.bin"), 0640u);
  EXPECT_EQ(ecsim::replace_file(dir / "fresh.bin", bytes_of("made")), std::nullopt);
  EXPECT_EQ(read_text(dir / "fresh.bin"), "made");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"ec1.bin", "fresh.bin"}));
}

// Writing through the link changes keep/ec1.bin and leaves link.bin a symbolic link. No new
// regular file appears under the link's name.
TEST(EcsimReplaceFile, ALinkStaysALinkAndTheFileItPointsToIsReplaced) {
  ecsim_test::ScratchDir dir;
  std::filesystem::create_directory(dir / "keep");
  write_text(dir / "keep/ec1.bin", "old");
  std::filesystem::create_symlink("keep/ec1.bin", dir / "link.bin");
  EXPECT_EQ(ecsim::replace_file(dir / "link.bin", bytes_of("new")), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bin"));
  EXPECT_EQ(read_text(dir / "keep/ec1.bin"), "new");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"keep", "link.bin"}));
}

// Root saves files for others: the new file must not become root's.
TEST(EcsimReplaceFile, TheOwnerAndGroupCarryOver) {
  // chown to another user's ids succeeds only for root, so the test is skipped for any other user.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  ecsim_test::ScratchDir dir;
  write_text(dir / "ec1.bin", "old");
  ASSERT_EQ(::chown((dir / "ec1.bin").c_str(), 4321, 8765), 0);
  EXPECT_EQ(ecsim::replace_file(dir / "ec1.bin", bytes_of("new")), std::nullopt);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "ec1.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4321u);
  EXPECT_EQ(info.st_gid, 8765u);
  EXPECT_EQ(read_text(dir / "ec1.bin"), "new");
}

// A file with a second name: both names see the new contents, and stay one file.
TEST(EcsimReplaceFile, AFileWithSeveralNamesIsWrittenInPlace) {
  ecsim_test::ScratchDir dir;
  write_text(dir / "ec1.bin", "old contents, longer than the new");
  ASSERT_EQ(::link((dir / "ec1.bin").c_str(), (dir / "backup.bin").c_str()), 0);
  EXPECT_EQ(ecsim::replace_file(dir / "ec1.bin", bytes_of("new")), std::nullopt);
  EXPECT_EQ(read_text(dir / "ec1.bin"), "new");
  EXPECT_EQ(read_text(dir / "backup.bin"), "new");
  struct stat info {};
  ASSERT_EQ(::stat((dir / "ec1.bin").c_str(), &info), 0);
  // A count of 2 shows that both names still share one inode. Renaming a new file over ec1.bin
  // would have split them, leaving backup.bin with the old contents.
  EXPECT_EQ(info.st_nlink, 2u);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"backup.bin", "ec1.bin"}));
}

// The largest file this process may write, lowered for a while: a full disk for writes past it.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered; the hard limit stays as it was. A write past the soft limit
  // raises SIGXFSZ, which by default ends the process. With the signal ignored, the write fails
  // with "File too large" instead.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
  }
  // Both the limit and the signal handler are restored, so later cases in this process write at
  // full size again.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
  }
  // A copy would restore the saved limit and handler a second time, at its own end.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*saved_handler_)(int) = nullptr;
};

// The disk fills up at 4096 bytes, while 65536 are written. "folder" is a directory with something
// in it, so renaming over it fails with "Is a directory". nodir does not exist, so the file cannot
// be made. Comparing dir.names() with before shows that each failure removed its temporary file.
TEST(EcsimReplaceFile, AFailedSaveKeepsTheOldFileAndRemovesTheNewOne) {
  struct FailureCase {
    const char* what;
    std::string name;  // in the scratch folder
    std::string old_contents;
    std::string reason;
    bool disk_full;
  };
  const std::vector<FailureCase> cases = {
      {"the disk fills up", "ec1.bin", std::string(100, 'o'), "File too large", true},
      {"the rename fails", "folder", "", "Is a directory", false},
      {"the folder is gone", "nodir/ec1.bin", "", "No such file or directory", false},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    ecsim_test::ScratchDir dir;
    std::filesystem::create_directory(dir / "folder");
    write_text(dir / "folder/inside", "x");  // a folder with something in it
    if (!c.old_contents.empty()) write_text(dir / c.name, c.old_contents);
    const auto before = dir.names();
    std::optional<std::string> error;
    {
      // The optional puts a limit in place only for the full-disk case and lifts it at the end of
      // this block, before the next case writes its files.
      std::optional<FileSizeLimit> limit;
      if (c.disk_full) limit.emplace(4096);
      error = ecsim::replace_file(dir / c.name, std::vector<uint8_t>(65536, 0x5A));
    }
    ASSERT_TRUE(error.has_value());
    // The message must contain the target path in single quotes.
    EXPECT_NE(error->find("'" + (dir / c.name) + "'"), std::string::npos) << *error;
    EXPECT_NE(error->find(c.reason), std::string::npos) << *error;
    if (!c.old_contents.empty()) {
      EXPECT_EQ(read_text(dir / c.name), c.old_contents);
    }
    EXPECT_EQ(dir.names(), before);
    EXPECT_EQ(read_text(dir / "folder/inside"), "x");
  }
}

// The flash size is taken from the erased flash. i * 7 wraps modulo 256 (i = 40 gives 280, stored
// as 24), so the image is not an erased pattern and the compare shows that it was really copied.
TEST(EcsimLoadFlash, AMissingFileLeavesTheFlashErasedAndAGoodOneIsLoaded) {
  ecsim_test::ScratchDir dir;
  sim::Machine machine;
  const std::vector<uint8_t> erased = machine.ec1().flash();
  EXPECT_EQ(ecsim::load_flash(machine.ec1(), dir / "none.bin", "--flash"), std::nullopt);
  EXPECT_EQ(machine.ec1().flash(), erased);
  std::vector<uint8_t> image(erased.size());
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(ecsim::replace_file(dir / "ec1.bin", image), std::nullopt);
  EXPECT_EQ(ecsim::load_flash(machine.ec1(), dir / "ec1.bin", "--flash"), std::nullopt);
  EXPECT_EQ(machine.ec1().flash(), image);
}

// Each message is the option text as given, the quoted path, ": " and the reason. For a wrong
// size, the reason gives both sizes. EC2 is used, so the message names EC2's flash.
TEST(EcsimLoadFlash, WhatCannotBeLoadedIsNamedAndTheFlashStaysAsItWas) {
  ecsim_test::ScratchDir dir;
  std::filesystem::create_directory(dir / "folder");
  write_text(dir / "short.bin", "abc");
  sim::Machine machine;
  const std::vector<uint8_t> erased = machine.ec2().flash();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"folder", "Is a directory"},
      {"short.bin", "holds 3 bytes, but EC2's flash is " + std::to_string(erased.size())},
  };
  for (const auto& [name, reason] : cases) {
    EXPECT_EQ(ecsim::load_flash(machine.ec2(), dir / name, "--flash2"),
              "--flash2 '" + (dir / name) + "': " + reason);
    EXPECT_EQ(machine.ec2().flash(), erased);
  }
}

}  // namespace
