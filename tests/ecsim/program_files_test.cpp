/*
 * Tests what ecsim knows of the programs it runs, found by name with find_program: which argument
 * is the image, which names ZYTBURNR uses for its read-back temporaries, and check_program_files,
 * which refuses an ecsim output that is one of the program's own files. The last test builds a
 * sim::HostFiles rooted at a scratch folder, so the program's names, backslash-separated ones too,
 * are resolved inside it, while ecsim's paths are given absolute.
 */
#include "apps/ecsim/program_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/ecsim/scratch_dir.h"

namespace {

const ecsim::Program& program(const char* name) {
  const ecsim::Program* found = ecsim::find_program(name);
  // An unknown name records a test failure here.
  EXPECT_NE(found, nullptr) << name;
  return *found;
}

// The image is the first argument, as both programs take it: an option there is the image's
// name too, and a later argument is never taken for it.
TEST(EcsimPrograms, TheImageIsTheFirstArgument) {
  struct Case {
    const char* program;
    std::vector<std::string> line;
    std::optional<std::string> image;
  };
  for (const Case& c : {
           Case{"ZYTBURNR", {"ZYTBURNR", "rom.bin", "/p"}, "rom.bin"},
           Case{"ZYTBURNR", {"ZYTBURNR", "/abs/rom.bin", "/p"}, "/abs/rom.bin"},
           Case{"ZYTBURNR", {"ZYTBURNR", "rom.bin", "tool.exe", "/u"}, "rom.bin"},
           Case{"ZYTBURNR", {"ZYTBURNR", "/ah"}, "/ah"},
           Case{"ZYTBURNR", {"ZYTBURNR"}, std::nullopt},
           Case{"ZYTBURN2", {"ZYTBURN2", "rom.bin", "extra.bin"}, "rom.bin"},
       }) {
    // The image is the element after the program's name: "/ah" is taken as the image, a later
    // "tool.exe" or "extra.bin" never is, and a line holding only the name gives nothing.
    EXPECT_EQ(ecsim::image_argument(program(c.program), c.line), c.image) << c.line.size();
  }
}

// Only "ECROM", exactly three decimal digits and ".TMP", all in upper case, count; ZYTBURN2 has no
// such names.
TEST(EcsimPrograms, TheReadBackTemporariesAreTheNumberedNames) {
  const ecsim::Program& zytburnr = program("ZYTBURNR");
  for (const char* name : {"ECROM000.TMP", "ECROM042.TMP", "ECROM999.TMP"})
    EXPECT_TRUE(ecsim::is_read_back_temporary(zytburnr, name)) << name;
  for (const char* name : {"ECROM00.TMP", "ECROM0000.TMP", "ECROMabc.TMP", "ECRAM000.TMP",
                           "ECROM000.TXT", "ecrom000.tmp", "ECRom.bin", ""}) {
    EXPECT_FALSE(ecsim::is_read_back_temporary(zytburnr, name)) << name;
  }
  EXPECT_FALSE(ecsim::is_read_back_temporary(program("ZYTBURN2"), "ECROM000.TMP"));
}

// What ecsim writes at the end must not be what the program reads or writes itself.
TEST(EcsimProgramFiles, AnOutputThatIsTheProgramsOwnFileIsRefused) {
  const ecsim_test::ScratchDir dir;
  ecsim_test::write_text(dir / "rom.bin", "image");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink("rom.bin", dir / "link.bin");
  const sim::HostFiles files(dir.path());
  struct Case {
    const char* program;
    const char* image;  // as the program's command line names it
    const char* option;
    std::string path;     // as ecsim's option names it
    const char* refusal;  // part of the error; nullptr: taken
  };
  // Prefixing the scratch folder makes each option's path absolute while the program's image stays
  // relative.
  const std::string at = dir.path().string() + "/";
  // "sub\\..\\rom.bin" resolves to the same image as "sub/../rom.bin"; ECROM007.TMP is refused in
  // the folder itself but taken in "sub"; ECRom.bin is refused for ZYTBURNR only.
  for (const Case& c : {
           Case{"ZYTBURN2", "rom.bin", "--flash2", at + "rom.bin",
                "the same file as the program's image 'rom.bin'"},
           Case{"ZYTBURNR", "rom.bin", "--trace", at + "sub/../rom.bin", "the program's image"},
           Case{"ZYTBURNR", "rom.bin", "--screen", at + "link.bin", "the program's image"},
           Case{"ZYTBURNR", "sub\\..\\rom.bin", "--trace", at + "rom.bin", "the program's image"},
           Case{"ZYTBURNR", "rom.bin", "--flash2", at + "ECRom.bin",
                "the same file as 'ECRom.bin', which ZYTBURNR writes itself"},
           Case{"ZYTBURNR", "rom.bin", "--screen", at + "ECROM007.TMP",
                "a name ZYTBURNR may give the file it writes before 'ECRom.bin'"},
           Case{"ZYTBURNR", "rom.bin", "--screen", at + "sub/ECROM007.TMP", nullptr},
           Case{"ZYTBURNR", "rom.bin", "--screen", "-", nullptr},
           Case{"ZYTBURNR", "rom.bin", "--trace", at + "trace.txt", nullptr},
           Case{"ZYTBURN2", "rom.bin", "--flash2", at + "ECRom.bin", nullptr},
       }) {
    SCOPED_TRACE(c.path);
    const std::vector<std::string> line = {c.program, c.image, "/p"};
    const std::vector<ecsim::FileOption> given = {
        {.name = c.option, .path = &c.path, .flash = std::string(c.option).starts_with("--flash")}};
    const auto error = ecsim::check_program_files(program(c.program), line, files, given);
    if (c.refusal == nullptr) {
      EXPECT_EQ(error, std::nullopt);
    } else {
      ASSERT_TRUE(error.has_value());
      EXPECT_NE(error->find(std::string(c.option) + " '" + c.path + "': "), std::string::npos)
          << *error;
      EXPECT_NE(error->find(c.refusal), std::string::npos) << *error;
    }
  }
}

}  // namespace
