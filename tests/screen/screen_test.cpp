// The screen as a user sees it: whole rows of code page 437 bytes and their colours after each
// drawing routine, positioned and traced output, and the Y/N prompt with the keyboard interrupt.
// The expected rows are built here from the row descriptions (columns and contents), never from
// the templates the programs draw with.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hw/pic.h"
#include "platform/sim/runner.h"
#include "screen/screen.h"
#include "sim/cp437.h"
#include "sim/machine.h"

namespace {

constexpr int COLUMNS = 80;
constexpr int ROWS = 25;

constexpr char ZYTBURNR_BANNER[] =
    "Flash Memory Download Utility for EC ZYT4410    Revision : 2.4   2014/09/26";
constexpr char ZYTBURN2_BANNER[] =
    "Flash Memory Download Utility for 2'nd EC        Revision : 1.0  2012/10/03";
constexpr char CHIP_PROMPT[] = "The Chip id of ROM file is different with system. Continue(Y/N)? n";
constexpr char PROJECT_PROMPT[] =
    "The project name of ROM file is different with system. Continue(Y/N)? n";

const Screen MAIN_EC_SCREEN{.banner = ZYTBURNR_BANNER,
                            .trace_format = TraceFormat::WithBlanks,
                            .trace_flag = true,
                            .prompt_no = PromptNo::LeaveUnmasked};
const Screen SECOND_EC_SCREEN{.banner = ZYTBURN2_BANNER,
                              .trace_format = TraceFormat::Plain,
                              .trace_flag = true,
                              .prompt_no = PromptNo::MaskAgain};

constexpr uint8_t SCAN_Y_KEY = 0x15;
constexpr uint8_t SCAN_N = 0x31;
constexpr uint8_t SCAN_ENTER = 0x1C;
constexpr uint8_t SCAN_ESC = 0x01;

struct Paint {
  uint8_t fg;
  uint8_t bg;
};
constexpr Paint GREY_ON_BLACK{7, 0};
constexpr Paint GREY_ON_BLUE{7, 1};
constexpr Paint WHITE_ON_BLUE{15, 1};
constexpr Paint CYAN_ON_BLUE{11, 1};
constexpr Paint YELLOW_ON_BLUE{14, 1};
constexpr Paint RED_ON_BLUE{12, 1};
// What the screen holds before a routine runs: colours no routine here uses.
constexpr Paint SCRIBBLE{2, 4};

// One 80-byte row, described as the row tables describe it: 1-based inclusive column ranges.
class RowText {
 public:
  RowText() : bytes_(COLUMNS, ' ') {}
  RowText& cells(int first, int last, uint8_t ch) {
    for (int column = first; column <= last; ++column)
      bytes_[static_cast<size_t>(column - 1)] = static_cast<char>(ch);
    return *this;
  }
  RowText& cell(int column, uint8_t ch) { return cells(column, column, ch); }
  // The text must fill first-last exactly, which keeps the tables and the texts honest.
  RowText& text(int first, int last, std::string_view text) {
    EXPECT_EQ(static_cast<size_t>(last - first + 1), text.size()) << text;
    bytes_.replace(static_cast<size_t>(first - 1), text.size(), text);
    return *this;
  }
  operator std::string() const { return bytes_; }

 private:
  std::string bytes_;
};

RowText framed() {
  return RowText().cell(1, 0xBA).cell(80, 0xBA);
}
RowText edge(uint8_t left, uint8_t fill, uint8_t right) {
  return RowText().cell(1, left).cells(2, 79, fill).cell(80, right);
}

// Bytes and colours of all 25 rows; colours as one hex digit per cell, so a difference shows
// where it is.
struct ScreenImage {
  std::array<std::string, ROWS> text;
  std::array<std::string, ROWS> fg;
  std::array<std::string, ROWS> bg;

  static ScreenImage of(const sim::Console& console) {
    ScreenImage image;
    for (int row = 1; row <= ROWS; ++row) {
      const auto r = static_cast<size_t>(row - 1);
      image.text[r] = console.row_bytes(row);
      image.fg[r].assign(COLUMNS, ' ');
      image.bg[r].assign(COLUMNS, ' ');
      for (int column = 1; column <= COLUMNS; ++column) {
        const sim::Cell& cell = console.cell(column, row);
        const auto c = static_cast<size_t>(column - 1);
        image.fg[r][c] = hex(cell.fg);
        image.bg[r][c] = hex(cell.bg);
      }
    }
    return image;
  }

  void row(int row, const std::string& bytes, Paint paint) {
    text[static_cast<size_t>(row - 1)] = bytes;
    colour(1, COLUMNS, row, paint);
  }
  void colour(int first, int last, int row, Paint paint) {
    const auto r = static_cast<size_t>(row - 1);
    for (int column = first; column <= last; ++column) {
      fg[r][static_cast<size_t>(column - 1)] = hex(paint.fg);
      bg[r][static_cast<size_t>(column - 1)] = hex(paint.bg);
    }
  }
  // Text as a teletype leaves it: from (column, row) on, wrapping after column 80.
  void write(int column, int row, std::string_view bytes, Paint paint) {
    for (const char ch : bytes) {
      text[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)] = ch;
      colour(column, column, row, paint);
      if (++column > COLUMNS) {
        column = 1;
        ++row;
      }
    }
  }

  static char hex(uint8_t value) { return "0123456789ABCDEF"[value & 0x0F]; }
};

std::string shown(const std::string& bytes) {
  return sim::cp437_to_utf8(bytes);
}

void expect_screen(const sim::Console& console, const ScreenImage& expected) {
  const ScreenImage actual = ScreenImage::of(console);
  for (size_t r = 0; r < ROWS; ++r) {
    EXPECT_EQ(actual.text[r], expected.text[r])
        << "row " << r + 1 << "\n  shown:    " << shown(actual.text[r])
        << "\n  expected: " << shown(expected.text[r]);
    EXPECT_EQ(actual.fg[r], expected.fg[r]) << "foreground of row " << r + 1;
    EXPECT_EQ(actual.bg[r], expected.bg[r]) << "background of row " << r + 1;
  }
}

// The main screen as its row table describes it (rows 1-14), row 2 carrying the banner.
std::vector<std::string> main_screen_rows(MainPage page, const char* banner) {
  std::vector<std::string> rows;
  rows.push_back(edge(0xC9, 0xCD, 0xBB));
  rows.push_back(framed().text(4, 78, banner));
  rows.push_back(edge(0xCC, 0xCD, 0xB9));
  if (page == MainPage::Info) {
    rows.push_back(framed().text(4, 14, "File Name :").text(42, 55, "Project Name :"));
    rows.push_back(framed().text(4, 14, "Check Sum :").text(42, 55, "Old ZYT Ver  :"));
    rows.push_back(framed().text(42, 55, "Update Ver   :"));
    rows.push_back(framed().text(4, 15, "Erase Blocks").cells(17, 32, 0xF9));
    rows.push_back(framed().text(4, 15, "Program Data").cells(17, 32, 0xF9));
    rows.push_back(
        framed().text(4, 15, "Verify  Data").cells(17, 32, 0xF9).text(42, 55, "Flash Bytes  :"));
  } else {
    // UPDATE in block letters: runs of full blocks, each with a shadow cell to its right.
    struct Run {
      int first;
      int last;
    };
    const std::vector<std::vector<Run>> logo = {
        {{6, 7}, {12, 13}, {18, 25}, {30, 36}, {46, 47}, {56, 63}, {68, 75}},
        {{6, 7}, {12, 13}, {18, 19}, {24, 25}, {30, 31}, {36, 37}, {45, 48}, {59, 60}, {68, 68}},
        {{6, 7}, {12, 13}, {18, 25}, {30, 31}, {36, 37}, {44, 45}, {48, 49}, {59, 60}, {68, 74}},
        {{6, 7}, {12, 13}, {18, 19}, {30, 31}, {36, 37}, {43, 50}, {59, 60}, {68, 68}},
        {{6, 13}, {18, 19}, {30, 36}, {42, 43}, {50, 51}, {59, 60}, {68, 75}},
    };
    for (const auto& runs : logo) {
      RowText row = framed();
      for (const Run& run : runs)
        row.cells(run.first, run.last, 0xDB).cell(run.last + 1, 0xB1);
      rows.push_back(row);
    }
    rows.push_back(framed());
  }
  rows.push_back(framed().cell(3, 0xDA).cells(4, 77, 0xC4).cell(78, 0xBF));
  rows.push_back(framed().cell(3, 0xB3).cells(4, 77, 0xB0).cell(78, 0xB3));
  rows.push_back(framed().cell(3, 0xC0).cells(4, 77, 0xC4).cell(78, 0xD9));
  rows.push_back(framed());
  rows.push_back(edge(0xC8, 0xCD, 0xBC));
  return rows;
}

// Rows 1-14 of the main screen over an earlier screen: white on blue, the banner light cyan.
ScreenImage with_main_screen(ScreenImage image, MainPage page, const char* banner) {
  const std::vector<std::string> rows = main_screen_rows(page, banner);
  for (size_t r = 0; r < rows.size(); ++r)
    image.row(static_cast<int>(r + 1), rows[r], WHITE_ON_BLUE);
  image.colour(4, 78, 2, CYAN_ON_BLUE);
  return image;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  // A new machine whose screen is full of text in colours of its own, so that whatever a
  // routine leaves alone can be told from what it wrote. The last cell stays blank: writing it
  // would scroll.
  void start() {
    machine_ = std::make_unique<sim::Machine>();
    sim::Console& console = machine_->console();
    console.set_foreground(SCRIBBLE.fg);
    console.set_background(SCRIBBLE.bg);
    for (int row = 1; row <= ROWS; ++row) {
      std::string text;
      for (int column = 1; column <= COLUMNS; ++column)
        text.push_back(static_cast<char>('a' + (row * 7 + column) % 26));
      if (row == ROWS) text.pop_back();
      console.move_cursor(1, row);
      console.write(text);
    }
    console.move_cursor(1, 1);
    before = ScreenImage::of(console);
  }

  sim::Machine& machine() { return *machine_; }
  const sim::Console& console() const { return machine_->console(); }

  void run(const std::function<void()>& routine) {
    const sim::RunResult result = sim::run_routine(*machine_, routine);
    ASSERT_EQ(result.kind, sim::RunResult::Kind::Exited)
        << sim::run_kind_name(result.kind) << ": " << result.reason;
  }

  void expect_cursor(int column, int row) const {
    EXPECT_EQ(console().cursor_column(), column);
    EXPECT_EQ(console().cursor_row(), row);
  }
  void expect_colours(Paint paint) const {
    EXPECT_EQ(console().foreground(), paint.fg);
    EXPECT_EQ(console().background(), paint.bg);
  }

  ScreenImage before;

 private:
  std::unique_ptr<sim::Machine> machine_;
};

TEST_F(ScreenTest, ClearScreenBlanksRows1To24AndLeavesRow25) {
  run(clear_screen);

  ScreenImage expected = before;
  for (int row = 1; row <= 24; ++row)
    expected.row(row, RowText(), GREY_ON_BLACK);
  expect_screen(console(), expected);
  expect_cursor(1, 25);
  expect_colours(GREY_ON_BLACK);
}

struct MainScreenCase {
  const char* name;
  const Screen* screen;
  MainPage page;
};

void PrintTo(const MainScreenCase& c, std::ostream* os) {
  *os << c.name;
}

class MainScreenTest : public ScreenTest, public ::testing::WithParamInterface<MainScreenCase> {};

TEST_P(MainScreenTest, DrawsRows1To14WithTheBannerAndStopsRightOfIt) {
  const MainScreenCase& c = GetParam();
  run([&] { draw_main_screen(*c.screen, c.page); });

  expect_screen(console(), with_main_screen(before, c.page, c.screen->banner));
  expect_cursor(79, 2);
  expect_colours(CYAN_ON_BLUE);
}

INSTANTIATE_TEST_SUITE_P(
    Screen, MainScreenTest,
    ::testing::Values(MainScreenCase{"MainEcLogo", &MAIN_EC_SCREEN, MainPage::Logo},
                      MainScreenCase{"MainEcInfo", &MAIN_EC_SCREEN, MainPage::Info},
                      MainScreenCase{"SecondEcLogo", &SECOND_EC_SCREEN, MainPage::Logo},
                      MainScreenCase{"SecondEcInfo", &SECOND_EC_SCREEN, MainPage::Info}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(ScreenTest, RedrawingWithTheOtherPageReplacesRows4To9Completely) {
  struct Case {
    MainPage first;
    MainPage second;
  };
  const Case cases[] = {{MainPage::Logo, MainPage::Info}, {MainPage::Info, MainPage::Logo}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second == MainPage::Info ? "info over logo" : "logo over info");
    run([&] {
      draw_main_screen(MAIN_EC_SCREEN, c.first);
      // Fields and a message, as a run leaves them on the first page.
      set_text_colour(COLOUR_YELLOW);
      show_at(16, 4, "%s", "FIRMWARE.BIN");
      show_at(57, 5, "1.%s", "02.05");
      show_at(17, 7, "%s", "*");
      show_at(4, 13, "%s", "Can not open file !");
      draw_main_screen(MAIN_EC_SCREEN, c.second);
    });

    expect_screen(console(), with_main_screen(before, c.second, ZYTBURNR_BANNER));
    expect_cursor(79, 2);
  }
}

TEST_F(ScreenTest, UsageBoxFillsRows1To10AndLeavesTheCursorTwoRowsBelow) {
  run(draw_usage_screen);

  ScreenImage expected = before;
  const std::string rows[] = {
      edge(0xC9, 0xCD, 0xBB),
      framed().text(4, 44, "Flash Memory Download Utility for 2'nd EC").text(69, 77, "Rev : 1.0"),
      framed().text(4, 45, "EC flash tools, rebuilt on a virtual board").text(69, 78, "2012/10/03"),
      edge(0xC7, 0xC4, 0xB6),
      framed(),
      framed().text(4, 27, "USAGE : ZYTBURNR romfile"),
      framed(),
      framed().text(10, 44, "romfile - Specify the file to flash"),
      framed(),
      edge(0xC8, 0xCD, 0xBC),
  };
  for (int row = 1; row <= 10; ++row)
    expected.row(row, rows[row - 1], GREY_ON_BLUE);
  expect_screen(console(), expected);
  expect_cursor(1, 12);
  expect_colours(GREY_ON_BLUE);
}

TEST_F(ScreenTest, ResetProgressRowRestoresTheEmptyRowInTheCurrentColour) {
  run([] {
    draw_main_screen(SECOND_EC_SCREEN, MainPage::Info);
    set_text_colour(COLOUR_YELLOW);
    show_at(PROGRESS_FIRST_COLUMN, PROGRESS_ROW, "%s", "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB");
    show_at(PROGRESS_LAST_COLUMN - 1, PROGRESS_ROW, "%s", "\xDB\xDB");
    set_text_colour(COLOUR_WHITE);
    reset_progress_row();
  });

  expect_screen(console(), with_main_screen(before, MainPage::Info, ZYTBURN2_BANNER));
}

TEST_F(ScreenTest, ShowAtPrintsFormattedTextAtItsPositionInTheCurrentColours) {
  struct Case {
    int column;
    int row;
    std::function<void()> show;
    std::string text;
  };
  const Case cases[] = {
      {16, 4, [] { show_at(16, 4, "%s", "IMAGE.BIN"); }, "IMAGE.BIN"},
      {57, 5, [] { show_at(57, 5, "1.00.%s", "0205"); }, "1.00.0205"},
      {16, 5, [] { show_at(16, 5, "%04X", uint16_t{0x0A2F}); }, "0A2F"},
      {57, 9, [] { show_at(57, 9, "%-8ld", int32_t{65536}); }, "65536   "},
      {4, 13, [] { show_at(4, 13, "Fail %d times", int16_t{3}); }, "Fail 3 times"},
      // Past column 80 the text goes on at column 1 of the next row.
      {75, 13, [] { show_at(75, 13, "%s", "Flash Completely !"); }, "Flash Completely !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    start();
    run([&] {
      set_text_background(COLOUR_BLUE);
      set_text_colour(COLOUR_YELLOW);
      c.show();
    });

    ScreenImage expected = before;
    expected.write(c.column, c.row, c.text, YELLOW_ON_BLUE);
    expect_screen(console(), expected);
    const int end = c.column - 1 + static_cast<int>(c.text.size());
    expect_cursor(end % COLUMNS + 1, c.row + end / COLUMNS);
  }
}

TEST_F(ScreenTest, ShowAtLeavesTheRestOfALongerEarlierTextVisible) {
  run([] {
    set_text_background(COLOUR_BLUE);
    set_text_colour(COLOUR_LIGHT_RED);
    show_at(4, 13, "%s", "Erasing....  ");
    set_text_colour(COLOUR_YELLOW);
    show_at(4, 13, "%s", "OK");
  });

  ScreenImage expected = before;
  expected.write(4, 13, "Erasing....  ", RED_ON_BLUE);
  expected.write(4, 13, "OK", YELLOW_ON_BLUE);
  expect_screen(console(), expected);
  expect_cursor(6, 13);
}

TEST_F(ScreenTest, TraceAtPrintsOnlyWhileTheFlagIsOnInTheProgramsFormat) {
  struct Case {
    const char* name;
    TraceFormat format;
    bool flag;
    const char* text;
    std::string printed;  // empty: nothing at all
  };
  const Case cases[] = {
      {"main EC tool, three blanks behind", TraceFormat::WithBlanks, true, "Run ", "Run    "},
      {"second EC tool, text alone", TraceFormat::Plain, true, "Run ", "Run "},
      {"text taken as text, not as a format", TraceFormat::Plain, true, "100%d", "100%d"},
      {"main EC tool, flag off", TraceFormat::WithBlanks, false, "Run ", ""},
      {"second EC tool, flag off", TraceFormat::Plain, false, "Run ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    machine().console().move_cursor(30, 20);
    const uint64_t cells_before = console().cells_written();
    const Screen screen{.banner = ZYTBURNR_BANNER,
                        .trace_format = c.format,
                        .trace_flag = c.flag,
                        .prompt_no = PromptNo::LeaveUnmasked};
    run([&] {
      set_text_background(COLOUR_BLUE);
      set_text_colour(COLOUR_YELLOW);
      trace_at(screen, 4, 13, c.text);
    });

    ScreenImage expected = before;
    expected.write(4, 13, c.printed, YELLOW_ON_BLUE);
    expect_screen(console(), expected);
    if (c.printed.empty()) {
      EXPECT_EQ(console().cells_written(), cells_before);
      expect_cursor(30, 20);
    } else {
      expect_cursor(4 + static_cast<int>(c.printed.size()), 13);
    }
  }
}

// The prompt, run with the keyboard interrupt masked as it is for the whole run.
class AskContinueTest : public ScreenTest {
 protected:
  static constexpr uint8_t MASTER_MASK_OPEN = 0xB8;  // IRQ1 open, as DOS leaves it
  static constexpr uint8_t MASTER_MASK_CLOSED = MASTER_MASK_OPEN | PIC_MASK_IRQ1;
  static constexpr uint8_t SLAVE_MASK = 0x8E;  // left alone by the prompt

  struct Wait {
    int keys_asked = 0;
    bool masked = true;
    std::string status_row;  // row 13 at the moment the key is asked for
  };

  // Answers the prompt with `key` and returns the answer.
  std::optional<bool> ask(const Screen& screen, const char* prompt, uint8_t key) {
    machine().pic().set_masks(MASTER_MASK_CLOSED, SLAVE_MASK);
    machine().keys().set_source([this, key]() -> std::optional<uint8_t> {
      ++wait.keys_asked;
      wait.masked = machine().pic().keyboard_masked();
      wait.status_row = console().row_bytes(13);
      return key;
    });
    std::optional<bool> answer;
    run([&] {
      set_text_background(COLOUR_BLUE);
      set_text_colour(COLOUR_YELLOW);
      answer = ask_continue(screen, prompt);
    });
    return answer;
  }

  Wait wait;
};

TEST_F(AskContinueTest, AsksWithTheKeyboardInterruptOpenAndAnswersByTheKey) {
  struct Case {
    const char* name;
    uint8_t key;
    bool yes;
  };
  // Y and shifted Y give the same scan code.
  const Case keys[] = {
      {"Y", SCAN_Y_KEY, true},
      {"N", SCAN_N, false},
      {"Enter", SCAN_ENTER, false},
      {"Esc", SCAN_ESC, false},
  };
  const Screen* screens[] = {&MAIN_EC_SCREEN, &SECOND_EC_SCREEN};
  const char* prompts[] = {CHIP_PROMPT, PROJECT_PROMPT};
  for (const Case& c : keys) {
    for (const Screen* screen : screens) {
      for (const char* prompt : prompts) {
        const bool second_ec = screen->prompt_no == PromptNo::MaskAgain;
        SCOPED_TRACE(std::string(c.name) + (second_ec ? ", second EC tool, " : ", main EC tool, ") +
                     prompt);
        start();
        wait = Wait();

        const std::optional<bool> answer = ask(*screen, prompt, c.key);

        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.yes);
        // The prompt is on the status line, and only then is the key asked for, once, with
        // IRQ1 open.
        EXPECT_EQ(wait.keys_asked, 1);
        EXPECT_FALSE(wait.masked);
        ScreenImage asked = before;
        asked.write(4, 13, prompt, YELLOW_ON_BLUE);
        EXPECT_EQ(wait.status_row, asked.text[12]);

        const bool masked_after = c.yes || second_ec;
        EXPECT_EQ(machine().pic().master_mask(),
                  masked_after ? MASTER_MASK_CLOSED : MASTER_MASK_OPEN);
        EXPECT_EQ(machine().pic().slave_mask(), SLAVE_MASK);

        ScreenImage expected = asked;
        if (c.yes) expected.write(4, 13, std::string(71, ' '), YELLOW_ON_BLUE);
        expect_screen(console(), expected);
        expect_cursor(c.yes ? 4 + 71 : 4 + static_cast<int>(std::string_view(prompt).size()), 13);
      }
    }
  }
}

}  // namespace
