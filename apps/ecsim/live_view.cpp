/*
 * Draws the virtual console on the terminal and keeps it up to date while the program runs. The
 * constructor takes over the screen and draws once, then schedules tick on the machine's virtual
 * clock every TICK_US. Each tick can wait for the wall clock, redraws when due and schedules the
 * next. draw writes only cells that differ from shown_, and finish or the destructor cancels the
 * pending tick and gives the cursor back.
 */
#include "apps/ecsim/live_view.h"

#include <iostream>
#include <thread>

#include "apps/ecsim/dumps.h"
#include "apps/ecsim/interrupt.h"
#include "apps/ecsim/terminal.h"
#include "sim/cp437.h"

namespace ecsim {

namespace {

constexpr char HIDE_CURSOR[] = "\x1b[?25l";
constexpr char SHOW_CURSOR[] = "\x1b[?25h";
constexpr char RESET[] = "\x1b[0m";
constexpr auto MIN_FRAME_GAP = std::chrono::milliseconds(15);  // about 60 frames a second

// What a signal that ends ecsim leaves on the terminal: colours reset, the cursor shown and
// below the screen.
constexpr char INTERRUPT_TEXT[] = "\x1b[0m\x1b[?25h\x1b[27;1H\r\n";

}  // namespace

LiveView::LiveView(sim::Machine& machine, bool realtime)
    : machine_(machine),
      realtime_(realtime),
      wall_start_(std::chrono::steady_clock::now()),
      virtual_start_us_(machine.clock().now_us()) {
  // Set before the screen is taken over, so a signal from here on leaves the terminal usable; the
  // destructor clears it again.
  set_interrupt_text(INTERRUPT_TEXT);
  std::cout << HIDE_CURSOR << "\x1b[H\x1b[2J" << std::flush;
  draw();
  schedule_tick();
}

LiveView::~LiveView() {
  machine_.clock().cancel(next_tick_);
  set_interrupt_text(nullptr);
  std::cout << RESET << SHOW_CURSOR << std::flush;
}

void LiveView::schedule_tick() {
  next_tick_ = machine_.clock().schedule_in(TICK_US, [this] { tick(); });
}

void LiveView::tick() {
  if (realtime_) {
    const auto virtual_elapsed =
        std::chrono::microseconds(machine_.clock().now_us() - virtual_start_us_);
    // Waits until as much wall time has passed as virtual time: after 50 000 us of virtual time,
    // until 50 ms past wall_start_.
    std::this_thread::sleep_until(wall_start_ + virtual_elapsed);
  }
  // Frames closer than MIN_FRAME_GAP are skipped; shown_ is left as it was, so the next draw
  // writes what they missed.
  if (realtime_ || std::chrono::steady_clock::now() - last_draw_ >= MIN_FRAME_GAP) draw();
  schedule_tick();
}

void LiveView::draw() {
  const sim::Console& console = machine_.console();
  std::string out;
  int last_fg = -1;
  int last_bg = -1;
  for (int row = 1; row <= sim::Console::ROWS; ++row) {
    int next_column = -1;  // where the terminal's cursor stands after the last write
    for (int column = 1; column <= sim::Console::COLUMNS; ++column) {
      const sim::Cell& cell = console.cell(column, row);
      sim::Cell& shown =
          shown_[static_cast<size_t>((row - 1) * sim::Console::COLUMNS + column - 1)];
      // The first frame writes every cell.
      if (drawn_once_ && cell == shown) continue;
      // next_column restarts at -1 on each row, so a row's first write moves the cursor, and so
      // does any gap left by unchanged cells.
      if (column != next_column) {
        out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
      }
      if (cell.fg != last_fg || cell.bg != last_bg) {
        out += ansi_colours(cell.fg, cell.bg);
        last_fg = cell.fg;
        last_bg = cell.bg;
      }
      out += sim::cp437_to_utf8(cell.ch);
      shown = cell;
      next_column = column + 1;
    }
  }
  drawn_once_ = true;
  last_draw_ = std::chrono::steady_clock::now();
  if (!out.empty()) std::cout << out << RESET << std::flush;
}

void LiveView::finish() {
  machine_.clock().cancel(next_tick_);
  next_tick_ = sim::VirtualClock::NO_EVENT;
  draw();
  std::cout << RESET << "\x1b[" << sim::Console::ROWS + 1 << ";1H" << SHOW_CURSOR << std::flush;
}

}  // namespace ecsim
