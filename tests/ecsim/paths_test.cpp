/*
 * Tests the path checks made before a run: whether a name can be an output file or a flash file,
 * whether it leaves room for the file written beside it, and whether two options or two spellings
 * name one file. The fixture moves the current directory into a scratch folder holding a file, a
 * folder, a symbolic link and a hard link, so cases use names as typed, and it moves back
 * afterwards. Each test ends with expect_untouched to show that the checks only look at the file
 * system. Errors read "option 'path': reason".
 */
#include "apps/ecsim/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/ecsim/scratch_dir.h"

namespace {

// Works inside a scratch folder holding a file, a folder and links to the file, so that names
// can be given as a user types them.
class EcsimPaths : public ::testing::Test {
 protected:
  // previous_ is taken before the move; dir_ is declared first, so it is built before previous_
  // and exists when the body uses its path.
  EcsimPaths() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
    ecsim_test::write_text("file.txt", "keep");
    std::filesystem::create_directory("folder");
    std::filesystem::create_symlink("file.txt", "link.txt");
    // link.txt and hard.txt both reach file.txt, giving same_file one name through each kind of
    // link.
    std::filesystem::create_hard_link("file.txt", "hard.txt");
  }
  // This body runs before the members are destroyed, so the current directory leaves the scratch
  // folder before dir_ goes.
  ~EcsimPaths() override { std::filesystem::current_path(previous_); }

  // Nothing is made, emptied or removed by a check.
  void expect_untouched() {
    EXPECT_EQ(dir_.names(), (std::set<std::string>{"file.txt", "folder", "link.txt", "hard.txt"}));
    EXPECT_EQ(ecsim_test::read_text("file.txt"), "keep");
    EXPECT_TRUE(std::filesystem::is_empty("folder"));
  }

  ecsim_test::ScratchDir dir_;
  std::filesystem::path previous_;
};

struct PathCase {
  std::string path;
  std::optional<std::string> reason;  // nothing: accepted
};

// An output may be new, existing, reached through a link, or a device such as /dev/null; refusals
// carry the system's error text, and a trailing slash on the folder still gives "Is a directory".
TEST_F(EcsimPaths, OutputFilesMustBeWritableFilesInFoldersThatExist) {
  const std::vector<PathCase> cases = {
      {"new.txt", std::nullopt},
      {"file.txt", std::nullopt},  // written over at the end
      {"folder/new.txt", std::nullopt},
      {"link.txt", std::nullopt},
      {"/dev/null", std::nullopt},
      {"folder", "Is a directory"},
      {"folder/", "Is a directory"},
      {"nodir/s.txt", "No such file or directory"},
      {"file.txt/s.txt", "Not a directory"},
      {"", "No such file or directory"},
  };
  for (const PathCase& c : cases) {
    const auto error = ecsim::check_output_path("--screen", c.path);
    if (c.reason) {
      EXPECT_EQ(error, "--screen '" + c.path + "': " + *c.reason);
    } else {
      EXPECT_EQ(error, std::nullopt) << c.path;
    }
  }
  expect_untouched();
}

// Unlike an output, /dev/null is refused as not a regular file, while a missing file is taken when
// its folder exists.
TEST_F(EcsimPaths, FlashFilesMustBeReadableRegularFilesInWritableFolders) {
  const std::vector<PathCase> cases = {
      {"new.bin", std::nullopt},
      {"file.txt", std::nullopt},
      {"link.txt", std::nullopt},
      {"folder/new.bin", std::nullopt},
      {"folder", "Is a directory"},
      {"/dev/null", "not a regular file"},
      {"nodir/ec1.bin", "No such file or directory"},
      {"file.txt/ec1.bin", "Not a directory"},
      {"", "No such file or directory"},
  };
  for (const PathCase& c : cases) {
    const auto error = ecsim::check_flash_path("--flash2", c.path);
    if (c.reason) {
      EXPECT_EQ(error, "--flash2 '" + c.path + "': " + *c.reason);
    } else {
      EXPECT_EQ(error, std::nullopt) << c.path;
    }
  }
  expect_untouched();
}

// The file written beside a flash file or an output before it replaces it has a longer name: a
// name that leaves no room for that must be refused before the run, not fail after it.
TEST_F(EcsimPaths, ANameTooLongForTheFileWrittenBesideItIsRefused) {
  for (const bool flash : {true, false}) {
    const auto check = [flash](const std::string& path) {
      return flash ? ecsim::check_flash_path("--flash", path)
                   : ecsim::check_output_path("--trace", path);
    };
    // A 204-character name is taken and a 244-character one refused, for flash and output checks
    // alike.
    EXPECT_EQ(check(std::string(200, 'a') + ".bin"), std::nullopt);
    const std::string long_name = std::string(240, 'a') + ".bin";
    const auto error = check(long_name);
    ASSERT_TRUE(error.has_value()) << flash;
    EXPECT_NE(error->find("'" + long_name +
                          "': the name is too long for the file written beside it before it "
                          "replaces it ("),
              std::string::npos)
        << *error;
  }
  expect_untouched();
}

// No two of ecsim's files may be one file: the later would overwrite the earlier.
TEST_F(EcsimPaths, NoTwoFileOptionsNameOneFile) {
  const std::string screen = "s.txt";
  const std::string trace = "./s.txt";
  const std::string raw = "-";
  const std::string decoded = "-";
  const std::string flash = "ec1.bin";
  using Option = ecsim::FileOption;
  // check_files names the later option first and the earlier one after it; two "-" paths count as
  // one file, and paths are passed by pointer, so these strings must outlive the call.
  EXPECT_EQ(ecsim::check_files({Option{.name = "--screen", .path = &screen, .flash = false},
                                Option{.name = "--trace", .path = &trace, .flash = false}}),
            "--trace './s.txt': the same file as --screen 's.txt'");
  EXPECT_EQ(ecsim::check_files({Option{.name = "--trace", .path = &decoded, .flash = false},
                                Option{.name = "--trace-raw", .path = &raw, .flash = false}}),
            "--trace-raw '-': the same file as --trace '-'");
  EXPECT_EQ(ecsim::check_files({Option{.name = "--flash", .path = &flash, .flash = true},
                                Option{.name = "--screen", .path = &screen, .flash = false},
                                Option{.name = "--trace-raw", .path = &raw, .flash = false}}),
            std::nullopt);
  expect_untouched();
}

TEST_F(EcsimPaths, SameFileWhateverTheSpellingAndWhetherItExistsYet) {
  struct SameCase {
    std::string a;
    std::string b;
    bool same;
  };
  // Existing files match through any spelling, either link or the absolute path; names that do not
  // exist yet match when "./", ".." and doubled slashes lead to one place. Each pair is tried both
  // ways round.
  const std::vector<SameCase> cases = {
      {"file.txt", "file.txt", true},
      {"file.txt", "./file.txt", true},
      {"file.txt", "folder/../file.txt", true},
      {"file.txt", "link.txt", true},
      {"file.txt", "hard.txt", true},
      {"file.txt", (std::filesystem::current_path() / "file.txt").string(), true},
      {"new.bin", "./new.bin", true},  // neither exists yet
      {"new.bin", "folder/../new.bin", true},
      {"folder/new.bin", "folder//new.bin", true},
      {"file.txt", "folder/file.txt", false},
      {"new.bin", "new2.bin", false},
      {"new.bin", "folder/new.bin", false},
  };
  for (const SameCase& c : cases) {
    EXPECT_EQ(ecsim::same_file(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(ecsim::same_file(c.b, c.a), c.same) << c.b << " " << c.a;
  }
  expect_untouched();
}

}  // namespace
