#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "apps/ecsim/command_line.h"

namespace {

const std::vector<std::string> NAMES = {"--trace",  "--trace-raw", "--screen", "--flash",
                                        "--flash2", "--memory",    "--help"};

struct UnknownCase {
  const char* word;
  std::optional<std::string> message;
};

TEST(EcsimCommandLine, AWordWithADashWherePROGRAMGoesIsAnUnknownOption) {
  const UnknownCase cases[] = {
      {"--trace-row", "unknown option '--trace-row' (did you mean --trace-raw?)"},
      {"--trace-row=x", "unknown option '--trace-row' (did you mean --trace-raw?)"},
      {"--scren", "unknown option '--scren' (did you mean --screen?)"},
      {"--flash3", "unknown option '--flash3' (did you mean --flash?)"},
      {"-h", "unknown option '-h'"},  // too short to be near anything
      {"--zebra-crossing", "unknown option '--zebra-crossing'"},
      {"ZYTBURNR", std::nullopt},
      {"-", std::nullopt},  // a file name
      {"", std::nullopt},
  };
  for (const UnknownCase& c : cases) {
    EXPECT_EQ(ecsim::unknown_option(c.word, NAMES), c.message) << c.word;
  }
}

TEST(EcsimCommandLine, OnlyAnExactOptionNameAfterTheProgramIsWarnedAbout) {
  const std::vector<std::string> arguments = {"rom.bin",   "--screen",  "out.txt", "/p",
                                              "--screens", "--trace=x", "--flash2"};
  const std::vector<std::string> expected = {
      "'--screen' after the program goes to the program; ecsim options go before the program",
      "'--flash2' after the program goes to the program; ecsim options go before the program",
  };
  EXPECT_EQ(ecsim::misplaced_options(arguments, NAMES), expected);
  EXPECT_TRUE(ecsim::misplaced_options({"rom.bin", "/r", "/p"}, NAMES).empty());
}

}  // namespace
