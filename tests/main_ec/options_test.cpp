/*
 * Tests for the command-line parser parse_options and the helper display_copy. Each command line
 * runs on a fresh simulated machine, and the test then compares the FlashOptions record, the two
 * display copies and the caught standard output with what the case expects. The parse(), prepare()
 * and run() methods of OptionsParse set up each run; prepare() must come before run() because it
 * builds the argument vector and the machine that run() uses. Help extends that fixture: it covers
 * a busy screen and records whether the screen was blank when help output began. parse_options
 * returns 1 when it accepts a command line and 0 when it rejects one; help ends the run with
 * status 1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "main_ec/options.h"
#include "platform/sim/runner.h"
#include "sim/machine.h"

namespace {

// The image argument shared by the table-driven cases; every check of image_path and image_name
// compares against it.
constexpr const char* IMAGE = "ROM.BIN";

// The parts of FlashOptions a command line decides, in a form that compares and prints.
struct Fields {
  bool use_usb_off_tool = false;
  PowerAction power_action = PowerAction::Shutdown;
  int countdown_seconds = 0;
  bool special_rom = false;
  bool skip_chip_check = false;
  AutoloadMode autoload = AutoloadMode::None;
  bool read_back = false;
  bool erase_only = false;
  bool signature_last = false;
  SizeMode size_mode = SizeMode::Size64K;
  bool skip_ac_test = false;
  std::string usb_off_command = "";

  // Defaulted equality means a failed EXPECT_EQ lists every field, printed through the operator<<
  // below.
  bool operator==(const Fields&) const = default;
};

// Copies the fields in declaration order. A field added to Fields must be added here at the same
// position, or the aggregate initialisation shifts the values.
Fields fields_of(const FlashOptions& options) {
  return {options.use_usb_off_tool, options.power_action,    options.countdown_seconds,
          options.special_rom,      options.skip_chip_check, options.autoload,
          options.read_back,        options.erase_only,      options.signature_last,
          options.size_mode,        options.skip_ac_test,    options.usb_off_command};
}

// GoogleTest uses this to print Fields on a mismatch. Enums are printed as their integer values.
std::ostream& operator<<(std::ostream& out, const Fields& f) {
  return out << "{usb_tool " << f.use_usb_off_tool << ", power " << static_cast<int>(f.power_action)
             << ", seconds " << f.countdown_seconds << ", special " << f.special_rom
             << ", skip_chip " << f.skip_chip_check << ", autoload " << static_cast<int>(f.autoload)
             << ", read_back " << f.read_back << ", erase " << f.erase_only << ", signature_last "
             << f.signature_last << ", size " << static_cast<int>(f.size_mode) << ", skip_ac "
             << f.skip_ac_test << ", command \"" << f.usb_off_command << "\"}";
}

// A display copy as far as its NUL, never read past the field.
std::string display_field(const char (&field)[DISPLAY_NAME_MAX + 1]) {
  // If the field has no NUL, find stops at the end and returns all DISPLAY_NAME_MAX + 1 bytes, so
  // a missing terminator shows up as a longer string and not as a read past the array.
  return std::string(field, std::find(field, field + sizeof field, '\0'));
}

// Brackets each argument so an empty one stays visible in the trace: {"ROM.BIN", ""} gives
// "ZYTBURNR [ROM.BIN] []".
std::string command_line(const std::vector<std::string>& args) {
  std::string text = "ZYTBURNR";
  for (const std::string& arg : args)
    text += " [" + arg + "]";
  return text;
}

// Runs parse_options on a fresh virtual notebook with the arguments after the program name,
// catching standard output. The record starts out filled with junk, as a stack record would.
class OptionsParse : public ::testing::Test {
 protected:
  // A fresh machine whose standard output is caught, and the argument vector for `args`.
  void prepare(std::vector<std::string> args) {
    // The argv_ pointers below point into these strings, so args_ must not change again until the
    // run is over.
    args_ = std::move(args);
    // Puts the program name in slot 0, as a C runtime would, so the test arguments start at index
    // 1.
    args_.insert(args_.begin(), "ZYTBURNR");
    argv_.clear();
    for (std::string& arg : args_)
      argv_.push_back(arg.data());
    // A null entry ends the vector as in a real argv; run() passes size() - 1 as argc so this
    // entry is not counted.
    argv_.push_back(nullptr);
    // The 0xA5 fill leaves every field wrong before parsing. An expected field that parse_options
    // does not write then fails the comparison instead of passing by chance on a zero.
    std::memset(&options_, 0xA5, sizeof options_);
    stdout_.clear();
    // A new machine for each parse, so console state and output from an earlier case cannot leak
    // into this one.
    machine_.emplace();
    machine_->console().redirect_stdout([this](std::string_view bytes) { stdout_ += bytes; });
  }

  uint8_t run() {
    // 0xEE is neither 0 nor 1, so if the routine ends before parse_options returns, the value
    // stays different from both results.
    accepted_ = 0xEE;
    result_ = sim::run_routine(*machine_, [&] {
      const OptionsResult result =
          parse_options(static_cast<int>(argv_.size() - 1), argv_.data(), &options_);
      // The enum is stored as its raw value so the tests can compare it with 1 or 0.
      accepted_ = static_cast<uint8_t>(result);
      // end_with_help is called only for Help. In the Help tests that run then ends with status 1
      // and never reaches expect_returned's status 0.
      if (result == OptionsResult::Help) end_with_help();
    });
    return accepted_;
  }

  uint8_t parse(std::vector<std::string> args) {
    prepare(std::move(args));
    return run();
  }

  // Parsed to the end: the routine returned and printed nothing.
  void expect_returned() const {
    EXPECT_TRUE(result_.exited(0))
        << sim::run_kind_name(result_.kind) << " " << result_.status << " " << result_.reason;
    EXPECT_EQ(stdout_, "");
  }

  // Owns the argument text that argv_ points into.
  std::vector<std::string> args_;
  std::vector<char*> argv_;
  // The {} initialiser is overwritten by the 0xA5 fill in prepare() before every parse.
  FlashOptions options_{};
  std::optional<sim::Machine> machine_;
  sim::RunResult result_;
  std::string stdout_;
  // Holds the sentinel from run() until parse_options returns.
  uint8_t accepted_ = 0;
};

using Options = OptionsParse;

// One accepted command line: the options that follow the image, and the fields expected after
// parsing.
struct Accepted {
  std::vector<std::string> options;  // the arguments after the image name
  Fields expected;
};

TEST_F(Options, SetsTheFieldsEachAcceptedCommandLineAsks) {
  using enum PowerAction;
  // Every option that sets something, each at a value other than its default. Both combination
  // rows below must produce exactly this record.
  const Fields every_flag{.use_usb_off_tool = true,
                          .power_action = StayInDos,
                          .countdown_seconds = 4,
                          .special_rom = true,
                          .skip_chip_check = true,
                          .autoload = AutoloadMode::Disable,
                          .read_back = true,
                          .erase_only = true,
                          .signature_last = true,
                          .size_mode = SizeMode::Size128K,
                          .skip_ac_test = true};
  // A parameter is a single character, so "/c12" gives 1 second and "/c45" gives 4. After /f only
  // '2' selects 128K, so "/f4", "/f8" and "/f0" stay at 64K. A later /c or /h without a digit
  // keeps the earlier countdown: "/c5", "/h" ends as Shutdown with 5 seconds.
  const Accepted cases[] = {
      // Only the image: every field at its start value.
      {{}, {}},
      // Every letter, in both cases.
      {{"/ad"}, {.autoload = AutoloadMode::Disable}},
      {{"/AD"}, {.autoload = AutoloadMode::Disable}},
      {{"/an"}, {.autoload = AutoloadMode::On}},
      {{"/AN"}, {.autoload = AutoloadMode::On}},
      {{"/af"}, {.autoload = AutoloadMode::Off}},
      {{"/AF"}, {.autoload = AutoloadMode::Off}},
      {{"/Ad"}, {.autoload = AutoloadMode::Disable}},
      {{"/aN"}, {.autoload = AutoloadMode::On}},
      {{"/c"}, {.power_action = ColdBoot}},
      {{"/C"}, {.power_action = ColdBoot}},
      {{"/c7"}, {.power_action = ColdBoot, .countdown_seconds = 7}},
      {{"/C9"}, {.power_action = ColdBoot, .countdown_seconds = 9}},
      {{"/c0"}, {.power_action = ColdBoot}},
      {{"/c12"}, {.power_action = ColdBoot, .countdown_seconds = 1}},
      {{"/cx"}, {.power_action = ColdBoot}},
      {{"/e"}, {.erase_only = true}},
      {{"/E"}, {.erase_only = true}},
      {{"/f"}, {.size_mode = SizeMode::Size64K}},
      {{"/F"}, {.size_mode = SizeMode::Size64K}},
      {{"/f2"}, {.size_mode = SizeMode::Size128K}},
      {{"/F2"}, {.size_mode = SizeMode::Size128K}},
      {{"/f2x"}, {.size_mode = SizeMode::Size128K}},
      {{"/f4"}, {.size_mode = SizeMode::Size64K}},
      {{"/f8"}, {.size_mode = SizeMode::Size64K}},
      {{"/f0"}, {.size_mode = SizeMode::Size64K}},
      {{"/h"}, {.power_action = Shutdown}},
      {{"/H"}, {.power_action = Shutdown}},
      {{"/h3"}, {.power_action = Shutdown, .countdown_seconds = 3}},
      {{"/H9"}, {.power_action = Shutdown, .countdown_seconds = 9}},
      {{"/i"}, {.skip_chip_check = true}},
      {{"/I"}, {.skip_chip_check = true}},
      {{"/k"}, {.skip_ac_test = true}},
      {{"/K"}, {.skip_ac_test = true}},
      {{"/m"}, {.signature_last = true}},
      {{"/M"}, {.signature_last = true}},
      {{"/p"}, {.power_action = StayInDos}},
      {{"/P"}, {.power_action = StayInDos}},
      {{"/r"}, {.read_back = true}},
      {{"/R"}, {.read_back = true}},
      {{"/s"}, {.special_rom = true}},
      {{"/S"}, {.special_rom = true}},
      {{"/u"}, {.use_usb_off_tool = true}},
      {{"/U"}, {.use_usb_off_tool = true}},
      // Characters past the parameter are not looked at.
      {{"/kxyz"}, {.skip_ac_test = true}},
      {{"/c45"}, {.power_action = ColdBoot, .countdown_seconds = 4}},
      // Combinations; later options overwrite earlier ones.
      {{"/k", "/p"}, {.power_action = StayInDos, .skip_ac_test = true}},
      {{"/K", "/P"}, {.power_action = StayInDos, .skip_ac_test = true}},
      {{"/h", "/c5"}, {.power_action = ColdBoot, .countdown_seconds = 5}},
      {{"/c5", "/h"}, {.power_action = Shutdown, .countdown_seconds = 5}},
      {{"/c3", "/p"}, {.power_action = StayInDos, .countdown_seconds = 3}},
      {{"/p", "/c"}, {.power_action = ColdBoot}},
      {{"/c3", "/h7"}, {.power_action = Shutdown, .countdown_seconds = 7}},
      {{"/c3", "/c"}, {.power_action = ColdBoot, .countdown_seconds = 3}},
      {{"/h8", "/c0"}, {.power_action = ColdBoot, .countdown_seconds = 0}},
      {{"/f2", "/f"}, {.size_mode = SizeMode::Size64K}},
      {{"/f", "/f2"}, {.size_mode = SizeMode::Size128K}},
      {{"/ad", "/an"}, {.autoload = AutoloadMode::On}},
      {{"/an", "/af"}, {.autoload = AutoloadMode::Off}},
      {{"/af", "/AD"}, {.autoload = AutoloadMode::Disable}},
      // No option turns the flag of another off.
      {{"/u", "/i", "/s", "/r", "/e", "/m", "/k", "/f2", "/an", "/c4", "/h", "/p", "/ad", "/f2"},
       every_flag},
      {{"/f2", "/an", "/c4", "/h", "/p", "/ad", "/k", "/m", "/e", "/r", "/s", "/i", "/u"},
       every_flag},
      // Argument 2 without a leading slash is the USB-off command, whatever it holds.
      {{"HUBNAP21.EXE"}, {.usb_off_command = "HUBNAP21.EXE"}},
      {{"HUB.EXE /Q"}, {.usb_off_command = "HUB.EXE /Q"}},
      {{"-k"}, {.usb_off_command = "-k"}},
      {{"xk"}, {.usb_off_command = "xk"}},
      {{"HUBNAP.EXE", "/u"}, {.use_usb_off_tool = true, .usb_off_command = "HUBNAP.EXE"}},
      {{"", "/k"}, {.skip_ac_test = true}},
      // From argument 3 on the first character is not examined.
      {{"-k", "-k"}, {.skip_ac_test = true, .usb_off_command = "-k"}},
      {{"/p", "-k"}, {.power_action = StayInDos, .skip_ac_test = true}},
      {{"/p", "xk"}, {.power_action = StayInDos, .skip_ac_test = true}},
      {{"/e", "kk"}, {.erase_only = true, .skip_ac_test = true}},
      {{"TOOL.EXE", "+c", "?f2"},
       {.power_action = ColdBoot, .size_mode = SizeMode::Size128K, .usb_off_command = "TOOL.EXE"}},
  };
  // Each row is checked on its own parse: result 1, no output, the expected fields, and the image
  // path copied whole into both image fields.
  for (const Accepted& c : cases) {
    std::vector<std::string> args{IMAGE};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(command_line(args));
    EXPECT_EQ(parse(args), 1);
    expect_returned();
    EXPECT_EQ(fields_of(options_), c.expected);
    EXPECT_STREQ(options_.image_path, IMAGE);
    EXPECT_EQ(display_field(options_.image_name), IMAGE);
    // A command without directories, as in every row here, appears in the display unchanged.
    EXPECT_EQ(display_field(options_.usb_off_display), c.expected.usb_off_command);
  }
}

// Every row must return 0 with nothing printed. From argument 3 on, the letter is read from the
// second character, so a one-character third argument such as "k" or "-" has no letter and is
// rejected.
TEST_F(Options, RejectsAMissingOrUnknownLetterOrAutoloadParameter) {
  const std::vector<std::string> cases[] = {
      {"/a"},         {"/A"},       {"/ax"},      {"/a1"},
      {"/a/"},        {"/ae"},      {"/"},        {"/k", "/"},
      {"/k", ""},     {"/k", "k"},  {"-k", "k"},  {"/1"},
      {"/9c"},        {"/-"},       {"/?"},       {"//"},
      {"/."},         {"/ k"},      {"/k", "/z"}, {"/k", "-"},
      {"TOOL", "/x"}, {"/a", "/k"}, {"/ak"},      {"/k", "/p", "/k", "/w"},
  };
  for (const std::vector<std::string>& options : cases) {
    std::vector<std::string> args{IMAGE};
    args.insert(args.end(), options.begin(), options.end());
    SCOPED_TRACE(command_line(args));
    EXPECT_EQ(parse(args), 0);
    expect_returned();
  }
}

// Covers the fourteen letters that are not options, in both cases, both in argument 2 and in
// argument 3 after a valid /k.
TEST_F(Options, RejectsEveryLetterThatIsNoOptionInEitherCase) {
  for (const char letter : std::string("BDGJLNOQTVWXYZbdgjlnoqtvwxyz")) {
    const std::string option = std::string("/") + letter;
    // The second command line checks that the later-argument path rejects the same letters.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{IMAGE, option}, {IMAGE, "/k", option}}) {
      SCOPED_TRACE(command_line(args));
      EXPECT_EQ(parse(args), 0);
      expect_returned();
    }
  }
}

// Each row has a rejected argument before an /ah. The status-0 return shows that parsing stopped
// at the rejection and never reached the help request.
TEST_F(Options, RejectionStopsBeforeTheArgumentsBehindIt) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{IMAGE, "/x", "/ah"},
                                               {IMAGE, "/a", "/ah"},
                                               {IMAGE, "/k", "/q", "/AH"},
                                               {IMAGE, "TOOL.EXE", "/", "/ah"}}) {
    SCOPED_TRACE(command_line(args));
    EXPECT_EQ(parse(args), 0);
    expect_returned();  // no help text, no exit with status 1
  }
}

// An image path and a command, with the display copies expected for each.
struct LongName {
  std::string image;
  std::string command;
  const char* image_name;
  const char* usb_off_display;
};

// For example, the third row keeps the whole path in image_path. Its display drops the directories
// and cuts "ZY1400_V1.23_FINAL.BIN" to the 15 characters "ZY1400_V1.23_FI". The command display
// keeps its directory and gives "C:\TOOLS\HUBNAP".
TEST_F(Options, ShowsAtMostFifteenCharactersButKeepsTheNamesWhole) {
  // "ABCDEFGHIJK.BIN" is exactly 15 characters and stays whole; "ABCDEFGHIJKL.BIN" has 16 and
  // loses its last one.
  const LongName cases[] = {
      {"ROM.BIN", "HUBNAP21.EXE", "ROM.BIN", "HUBNAP21.EXE"},
      {"C:\\EC\\ROM.BIN", "C:\\HUB.EXE", "ROM.BIN", "C:\\HUB.EXE"},
      {"C:\\FIRMWARE\\RELEASES\\ZY1400_V1.23_FINAL.BIN", "C:\\TOOLS\\HUBNAP21.EXE /QUIET /NOWAIT",
       "ZY1400_V1.23_FI", "C:\\TOOLS\\HUBNAP"},
      {"ABCDEFGHIJK.BIN", "ABCDEFGHIJK.EXE", "ABCDEFGHIJK.BIN", "ABCDEFGHIJK.EXE"},
      {"ABCDEFGHIJKL.BIN", "ABCDEFGHIJKL.EXE", "ABCDEFGHIJKL.BI", "ABCDEFGHIJKL.EX"},
      {std::string(200, 'N'), std::string(200, 'C'), "NNNNNNNNNNNNNNN", "CCCCCCCCCCCCCCC"},
  };
  for (const LongName& c : cases) {
    SCOPED_TRACE(c.image + " " + c.command);
    // The command sits in argument 2 without a slash, so it is taken as the USB-off command.
    ASSERT_EQ(parse({c.image, c.command}), 1);
    expect_returned();
    EXPECT_EQ(options_.image_path, c.image);
    EXPECT_EQ(display_field(options_.image_name), c.image_name);
    EXPECT_EQ(options_.usb_off_command, c.command);
    EXPECT_EQ(display_field(options_.usb_off_display), c.usb_off_display);
    // The fields behind the display copies are untouched.
    EXPECT_EQ(fields_of(options_), Fields{.usb_off_command = c.command});
  }
}

struct DisplayCase {
  const char* text;
  bool file_name_only;
  const char* expected;
};

// Calls display_copy directly, both in file-name mode (the directories are dropped) and in command
// mode (the text is kept as given).
TEST(OptionsDisplayCopy, KeepsTheFileNameWithoutDirectoriesCutToFifteen) {
  // Backslash, slash and colon all end a directory part, so "D:/EC\NEW/A:B.BIN" keeps only
  // "B.BIN". In command mode "A:X" stays whole.
  const DisplayCase cases[] = {
      {"ROM.BIN", true, "ROM.BIN"},
      {"C:\\EC\\ROM.BIN", true, "ROM.BIN"},
      {"C:ROM.BIN", true, "ROM.BIN"},
      {"../images/rom.bin", true, "rom.bin"},
      {"C:\\EC/NEW\\ROM.BIN", true, "ROM.BIN"},
      {"D:/EC\\NEW/A:B.BIN", true, "B.BIN"},
      {"D:\\A_VERY_LONG_DIRECTORY_NAME\\X.BIN", true, "X.BIN"},
      {"D:\\DIR\\A_FILE_NAME_OF_MANY_CHARACTERS.BIN", true, "A_FILE_NAME_OF_"},
      {"ABCDEFGHIJKLMNO", true, "ABCDEFGHIJKLMNO"},
      {"ABCDEFGHIJKLMNOP", true, "ABCDEFGHIJKLMNO"},
      {"", true, ""},
      {"HUBNAP21.EXE", false, "HUBNAP21.EXE"},
      {"A:X", false, "A:X"},
      {"C:\\TOOLS\\HUBNAP21.EXE", false, "C:\\TOOLS\\HUBNAP"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", false, "ABCDEFGHIJKLMNO"},
      {"", false, ""},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.file_name_only ? " (file)" : " (command)"));
    // 16 bytes beyond the field give room to see an overrun; they start as '#' and must still be
    // '#' afterwards.
    char out[DISPLAY_NAME_MAX + 1 + 16];
    std::memset(out, '#', sizeof out);
    display_copy(c.text, c.file_name_only, out);
    EXPECT_STREQ(out, c.expected);
    for (size_t i = DISPLAY_NAME_MAX + 1; i < sizeof out; ++i)
      EXPECT_EQ(out[i], '#') << "written past the field at byte " << i;
  }
}

// The exact text the help option must print, trailing spaces included; the comparison is byte for
// byte.
const char* const HELP_LINES[] = {
    "        /ad -> Autoload Disable                  ",
    "        /an -> Autoload oN                       ",
    "        /af -> Autoload oFF                      ",
    "        /ah -> Help                               ",
    "        /cx -> wait x(0~9) second(s) to do Coldboot.  ",
    "        /e  -> Erase EC ROM only. ",
    "        /f  -> assign update Flash size 0:64K, 2: 128K",
    "        /hx -> wait x(0~9) second(s) to do sHutdown.  ",
    "        /i  -> don't check EC ID code.           ",
    "        /k  -> sKip check the AC adapter.        ",
    "        /m  -> The signature(mirro code) area lastest updated.   ",
    "        /p  -> stay in DOS                       ",
    "        /r  -> fetch EC ROM code.                ",
    "        /s  -> update Special ROM type, as MXIC  ",
    "        /u  -> plugged HUBNAP tool. as HUBNAP.exe",
};

// Adds a blank line before the list and one after it, as the program's output is expected to have.
std::string help_text() {
  std::string text = "\n";
  for (const char* line : HELP_LINES)
    text += std::string(line) + "\n";
  return text + "\n";
}

// Blank means all 80 columns of rows 1 to 24 are spaces with foreground 7 and background 0. Both
// the text and the colours must match.
bool screen_blank(sim::Machine& machine) {
  for (int row = 1; row <= 24; ++row) {
    if (machine.console().row_bytes(row) != std::string(80, ' ')) return false;
    for (int column = 1; column <= 80; ++column) {
      const sim::Cell& cell = machine.console().cell(column, row);
      if (cell.fg != 7 || cell.bg != 0) return false;
    }
  }
  return true;
}

// A fixture that checks the help screen is cleared and its colours and cursor restored, not only
// that its text is printed.
class Help : public OptionsParse {
 protected:
  // Parses with text in yellow on blue on every row, a hidden cursor and those colours
  // current, noting whether the screen had been cleared when standard output got its first byte.
  void parse_on_busy_screen(std::vector<std::string> args) {
    prepare(std::move(args));
    sim::Console& console = machine_->console();
    console.set_foreground(14);
    console.set_background(1);
    for (int row = 1; row <= 24; ++row) {
      console.move_cursor(1, row);
      console.write(std::string(79, '#'));
    }
    // Changes the cursor shape away from the default, so the later check for a visible cursor
    // shows the program restored it.
    console.set_cursor_shape(0x2B, 0x0C);
    cleared_first_ = false;
    // This replaces the handler prepare() installed. It checks the screen once, at the first byte
    // of output, and then keeps collecting the text.
    console.redirect_stdout([this](std::string_view bytes) {
      if (stdout_.empty()) cleared_first_ = screen_blank(*machine_);
      stdout_ += bytes;
    });
    run();
  }

  // False unless the screen was blank when standard output got its first byte.
  bool cleared_first_ = false;
};

// /ah is found in any mix of case, after another option, after a command, and with trailing
// characters as in "/ahx".
TEST_F(Help, PrintsTheOptionListOnAClearedScreenAndEndsWithStatusOne) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{IMAGE, "/ah"},
                                               {IMAGE, "/aH"},
                                               {IMAGE, "/AH"},
                                               {IMAGE, "/Ah"},
                                               {IMAGE, "/k", "/ah"},
                                               {IMAGE, "HUBNAP.EXE", "/ah"},
                                               {IMAGE, "/ahx"}}) {
    SCOPED_TRACE(command_line(args));
    parse_on_busy_screen(args);
    EXPECT_TRUE(result_.exited(1))
        << sim::run_kind_name(result_.kind) << " " << result_.status << " " << result_.reason;
    EXPECT_TRUE(cleared_first_);
    EXPECT_EQ(stdout_, help_text());
    const sim::Console& console = machine_->console();
    EXPECT_EQ(console.foreground(), 7);
    EXPECT_EQ(console.background(), 0);
    EXPECT_TRUE(console.cursor_visible());
    // Text sent to standard output is caught by the handler, so the screen stays blank afterwards.
    EXPECT_TRUE(screen_blank(*machine_));  // the list went to standard output only
  }
}

// "/k" and "/c3" before /ah are stored. The "/x" after it is never rejected and the "/p" after it
// is never applied, so the power action stays ColdBoot.
TEST_F(Help, TakesTheOptionsBeforeItAndNeverLooksAtThoseAfterIt) {
  parse_on_busy_screen({IMAGE, "/k", "/c3", "/ah", "/x", "/p"});
  EXPECT_TRUE(result_.exited(1)) << result_.reason;
  EXPECT_EQ(stdout_, help_text());
  EXPECT_EQ(fields_of(options_), (Fields{.power_action = PowerAction::ColdBoot,
                                         .countdown_seconds = 3,
                                         .skip_ac_test = true}));
}

}  // namespace
