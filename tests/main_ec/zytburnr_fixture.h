// Runs the whole ZYTBURNR program on a virtual notebook: makes ROM images in a directory of its
// own, and watches the screen while the program runs, so that a test can see the status words
// and countdown steps that later output overwrites.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "main_ec/zytburnr.h"
#include "platform/sim/runner.h"
#include "sim/machine.h"
#include "tests/support/decoded_events.h"
#include "tests/support/image_bytes.h"
#include "tests/support/pattern.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_text.h"

namespace zytburnr_test {

constexpr uint8_t KEY_Y = 0x15;
constexpr uint8_t KEY_N = 0x31;
constexpr uint8_t KEY_ENTER = 0x1C;
constexpr uint8_t KEY_ESC = 0x01;

constexpr uint8_t CELL = 0xDB;        // a progress cell
constexpr uint8_t EMPTY_CELL = 0xB0;  // the empty progress row
constexpr uint8_t FRAME_BAR = 0xB3;   // the progress row's frame, columns 3 and 78
constexpr uint8_t DOT = 0xF9;         // an unmarked erase/program/verify dot

constexpr uint8_t BLUE = 1;
constexpr uint8_t RED = 4;
constexpr uint8_t GREY = 7;
constexpr uint8_t LIGHT_RED = 12;
constexpr uint8_t YELLOW = 14;
constexpr uint8_t WHITE = 15;

// Exit statuses.
constexpr int DONE = 0;
constexpr int HELP = 1;
constexpr int BAD_COMMAND = 2;
constexpr int REFUSED = 3;
constexpr int EC_FAILED = 4;

constexpr uint32_t KIB64 = 65536;
constexpr uint32_t KIB128 = 131072;

// What goes into a ROM image: its length, its tags (nullopt leaves a tag out) and where they lie.
// All other bytes are pseudo-random, so that a byte programmed at the wrong address shows, and
// none is 0xA5, so that no auto-load signature turns up by chance.
struct ImageRecipe {
  uint32_t size = KIB64;
  std::optional<std::string> version = "1.23";
  std::optional<std::string> project = "ZY1400";
  std::optional<std::string> chip = "ZT4410";  // written as is: the chip tag and its two bytes
  uint32_t tag_offset = 0x1000;
};

using test_support::pattern_bytes;

inline std::vector<uint8_t> make_image(const ImageRecipe& recipe) {
  std::vector<uint8_t> bytes = pattern_bytes(recipe.size, 0x2545F491u);
  std::string tags;
  if (recipe.version) tags += "VER:" + *recipe.version + "$";
  if (recipe.project) tags += "PRJ:" + *recipe.project + "$";
  if (recipe.chip) tags += *recipe.chip;
  test_support::place_text(bytes, recipe.tag_offset, tags);
  return bytes;
}

// The file's bytes summed modulo 65536, as the Check Sum field shows them.
inline std::string checksum_text(const std::vector<uint8_t>& bytes) {
  uint16_t sum = 0;
  for (uint8_t byte : bytes)
    sum = static_cast<uint16_t>(sum + byte);
  char text[8];
  std::snprintf(text, sizeof text, "%04X", sum);
  return text;
}

using test_support::rtrim;

// The screen at one moment.
using Screen = std::array<sim::Cell, sim::Console::COLUMNS * sim::Console::ROWS>;

inline const sim::Cell& cell_of(const Screen& screen, int column, int row) {
  return screen[static_cast<size_t>((row - 1) * sim::Console::COLUMNS + column - 1)];
}
inline std::string text_of(const Screen& screen, int column, int row, int length) {
  std::string text;
  for (int c = column; c < column + length; ++c)
    text += static_cast<char>(cell_of(screen, c, row).ch);
  return text;
}
// The status line: columns 4-78 of row 13, without trailing blanks.
inline std::string status_of(const Screen& screen) {
  return rtrim(text_of(screen, 4, 13, 75));
}

// Names parameterised cases after the `name` field of their parameter.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& case_info) const {
    return case_info.param.name;
  }
};

// Test messages show a parameterised case by its name.
template <typename Case>
requires requires(const Case& c) {
  c.name;
}
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// One stretch of the run during which the status line showed the same text, and every screen
// seen meanwhile: the first as the text appeared, the last just before it changed.
struct Phase {
  std::string status;
  std::vector<Screen> screens;

  const Screen& first() const { return screens.front(); }
  const Screen& last() const { return screens.back(); }
};

class ZytburnrTest : public ::testing::Test, protected test_support::ProgramHarness {
 protected:
  // Writes the image as "rom.bin" and returns its bytes.
  std::vector<uint8_t> put_image(const ImageRecipe& recipe = {}) {
    std::vector<uint8_t> bytes = make_image(recipe);
    write_file("rom.bin", bytes);
    return bytes;
  }

  // Fills the main EC's flash with a pattern unlike any image, to see what the run changed.
  std::vector<uint8_t> fill_flash() {
    machine_.ec1().flash() =
        pattern_bytes(static_cast<uint32_t>(machine_.ec1().flash().size()), 0x9E3779B9u);
    return machine_.ec1().flash();
  }

  // The main EC's flash holds `image` from address 0 and 0xFF everywhere after it.
  ::testing::AssertionResult flash_holds(const std::vector<uint8_t>& image) {
    const std::vector<uint8_t>& flash = machine_.ec1().flash();
    for (size_t address = 0; address < flash.size(); ++address) {
      const uint8_t wanted = address < image.size() ? image[address] : 0xFF;
      if (flash[address] != wanted) {
        return ::testing::AssertionFailure() << "flash address " << address << " holds "
                                             << int{flash[address]} << ", not " << int{wanted};
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Records the port traffic of the run, for events().
  void record() {
    machine_.bus().set_merge_repeated_reads(true);
    machine_.bus().set_recording(true);
  }

  // Looks at the screen every `every_us` of virtual time while the program runs.
  void watch(uint64_t every_us = 1000) {
    look_every_us_ = every_us;
    watching_ = true;
    schedule_look();
  }

  // Runs ZYTBURNR with these arguments after the program name.
  sim::RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), "ZYTBURNR");
    sim::RunResult result = run_program(zytburnr_main, args);
    if (watching_) look();
    return result;
  }

  // The decoded protocol events of the recorded run, without the poll counts.
  std::vector<std::string> events() const {
    std::vector<std::string> texts;
    for (std::string text : test_support::decoded_events(machine_.bus())) {
      for (const char* note : {" after ", " ["}) {
        const size_t at = text.find(note);
        if (at != std::string::npos) text.erase(at);
      }
      texts.push_back(text);
    }
    return texts;
  }
  // The events that begin with `prefix`, in order.
  std::vector<std::string> events_starting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& text : events())
      if (text.rfind(prefix, 0) == 0) found.push_back(text);
    return found;
  }
  // The main EC's events from entering flash mode on.
  std::vector<std::string> flash_events() const {
    std::vector<std::string> found;
    bool in = false;
    for (const std::string& text : events()) {
      if (text == "EC1 cmd 0xDC ENTER_FLASH") in = true;
      if (in && text.rfind("EC1 ", 0) == 0) found.push_back(text);
    }
    return found;
  }
  bool entered_flash_mode() const {
    for (const std::string& text : events())
      if (text == "EC1 cmd 0xDC ENTER_FLASH") return true;
    return false;
  }

  // The screen now.
  Screen screen() const {
    Screen now;
    for (int row = 1; row <= sim::Console::ROWS; ++row)
      for (int column = 1; column <= sim::Console::COLUMNS; ++column)
        now[static_cast<size_t>((row - 1) * sim::Console::COLUMNS + column - 1)] =
            machine_.console().cell(column, row);
    return now;
  }
  std::string text_at(int column, int row, int length) const {
    return text_of(screen(), column, row, length);
  }
  const sim::Cell& cell(int column, int row) const { return machine_.console().cell(column, row); }
  std::string status() const { return status_of(screen()); }

  // What the watch saw: the stretches of the status line, and the texts row 16 showed in turn.
  const std::vector<Phase>& phases() const { return phases_; }
  std::vector<std::string> statuses() const {
    std::vector<std::string> texts;
    for (const Phase& phase : phases_)
      if (!phase.status.empty()) texts.push_back(phase.status);
    return texts;
  }
  // The phases with this status text, in order.
  std::vector<const Phase*> phases_of(const std::string& status) const {
    std::vector<const Phase*> found;
    for (const Phase& phase : phases_)
      if (phase.status == status) found.push_back(&phase);
    return found;
  }
  // The texts row 16 showed in turn (the countdown and the notices).
  const std::vector<std::string>& notices() const { return notices_; }

 private:
  void schedule_look() {
    machine_.clock().schedule_in(look_every_us_, [this] {
      look();
      schedule_look();
    });
  }

  void look() {
    const uint64_t written = machine_.console().cells_written();
    if (written == cells_seen_ && !phases_.empty()) return;
    cells_seen_ = written;
    const Screen now = screen();
    if (!phases_.empty() && phases_.back().last() == now) return;
    const std::string status = status_of(now);
    if (phases_.empty() || phases_.back().status != status) phases_.push_back({status, {}});
    phases_.back().screens.push_back(now);
    const std::string notice = rtrim(text_of(now, 1, 16, 80));
    if (!notice.empty() && (notices_.empty() || notices_.back() != notice)) {
      notices_.push_back(notice);
    }
  }

  bool watching_ = false;
  uint64_t look_every_us_ = 0;
  uint64_t cells_seen_ = 0;
  std::vector<Phase> phases_;
  std::vector<std::string> notices_;
};

}  // namespace zytburnr_test
