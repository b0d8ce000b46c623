/*
 * Renders the console as plain text, JSON, ANSI-coloured text or HTML, chosen by file extension,
 * and writes the decoded or raw port trace as lines. Every screen walk runs over 1-based rows and
 * columns and converts characters from code page 437 to UTF-8.
 */
#include "apps/ecsim/dumps.h"

#include <cstdio>
#include <fstream>

#include "sim/cp437.h"
#include "sim/trace_decoder.h"

namespace ecsim {

namespace {

// Only the quote and backslash are escaped, which relies on the mapped screen text holding no
// control characters.
std::string json_string(const std::string& utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;  // the screen text has no control characters left after the mapping
    }
  }
  return out + "\"";
}

std::string html_text(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// VGA colour number to the ANSI colour of the same look (VGA orders blue and red the other way).
int ansi_colour(uint8_t vga) {
  // Only the low three bits are used, so the bright bit is left to the caller.
  static const int MAP[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return MAP[vga & 7];
}

}  // namespace

std::string screen_text(const sim::Console& console) {
  std::string out;
  for (int row = 1; row <= sim::Console::ROWS; ++row) {
    out += sim::cp437_to_utf8(console.row_bytes(row));
    out += '\n';
  }
  return out;
}

std::string screen_json(const sim::Console& console) {
  std::string rows;
  std::string fg;
  std::string bg;
  for (int row = 1; row <= sim::Console::ROWS; ++row) {
    // A separator goes before every row but the first. It is shared by rows, fg and bg, so the
    // three arrays line up row for row.
    const char* comma = row == 1 ? "" : ",\n  ";
    rows += comma + json_string(sim::cp437_to_utf8(console.row_bytes(row)));
    fg += std::string(comma) + "[";
    bg += std::string(comma) + "[";
    for (int column = 1; column <= sim::Console::COLUMNS; ++column) {
      const sim::Cell& cell = console.cell(column, row);
      const char* sep = column == 1 ? "" : ",";
      fg += sep + std::to_string(cell.fg);
      bg += sep + std::to_string(cell.bg);
    }
    fg += "]";
    bg += "]";
  }
  return "{\n\"rows\": [\n  " + rows + "],\n\"fg\": [\n  " + fg + "],\n\"bg\": [\n  " + bg +
         "],\n\"cursor\": [" + std::to_string(console.cursor_column()) + ", " +
         std::to_string(console.cursor_row()) +
         "],\n\"cursor_visible\": " + (console.cursor_visible() ? "true" : "false") + "\n}\n";
}

std::string ansi_colours(uint8_t fg, uint8_t bg) {
  // A foreground of 8 or more uses the bright range 90–97, and the background uses only 40–47. For
  // example, fg 12 becomes 12&7=4, which maps to 1 and gives 91; bg 12 becomes 41.
  return "\x1b[" + std::to_string((fg >= 8 ? 90 : 30) + ansi_colour(fg)) + ";" +
         std::to_string(40 + ansi_colour(bg)) + "m";
}

std::string screen_ansi(const sim::Console& console) {
  std::string out;
  for (int row = 1; row <= sim::Console::ROWS; ++row) {
    // Setting both to -1 forces a colour escape at the start of every row, since the previous row
    // ended with a reset.
    int last_fg = -1;
    int last_bg = -1;
    for (int column = 1; column <= sim::Console::COLUMNS; ++column) {
      const sim::Cell& cell = console.cell(column, row);
      if (cell.fg != last_fg || cell.bg != last_bg) {
        out += ansi_colours(cell.fg, cell.bg);
        last_fg = cell.fg;
        last_bg = cell.bg;
      }
      out += sim::cp437_to_utf8(cell.ch);
    }
    // The reset keeps the last row's colours from running on into the terminal after the dump.
    out += "\x1b[0m\n";
  }
  return out;
}

std::string screen_html(const sim::Console& console, const std::string& title) {
  // The 16 colours of a VGA text screen.
  static const char* const PALETTE[16] = {
      "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
      "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};
  std::string out =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + html_text(title) +
      "</title>\n<style>\nbody { background: #202020; margin: 2em; }\n"
      "pre.screen { font: 18px/1.15 \"DejaVu Sans Mono\", \"Consolas\", monospace; "
      "display: inline-block; margin: 0; padding: 0; }\npre.screen span { white-space: pre; }\n"
      "</style></head>\n<body><pre class=\"screen\">";
  for (int row = 1; row <= sim::Console::ROWS; ++row) {
    int column = 1;
    // Adjacent cells with the same colours are merged into one span, which keeps the page small.
    // Each span advances `column` until the colour changes.
    while (column <= sim::Console::COLUMNS) {
      const sim::Cell& first = console.cell(column, row);
      std::string run;
      while (column <= sim::Console::COLUMNS && console.cell(column, row).fg == first.fg &&
             console.cell(column, row).bg == first.bg) {
        run += sim::cp437_to_utf8(console.cell(column, row).ch);
        ++column;
      }
      // The foreground indexes all 16 palette entries, but the background is masked to the first
      // eight, so a bright background shows as its dark form.
      out += std::string("<span style=\"color:") + PALETTE[first.fg & 15] +
             ";background:" + PALETTE[first.bg & 7] + "\">" + html_text(run) + "</span>";
    }
    out += "\n";
  }
  return out + "</pre></body></html>\n";
}

std::optional<std::string> screen_dump(const sim::Console& console, const std::string& path) {
  // The path decides the format and also serves as the HTML page title. An unknown extension gives
  // nullopt, so the caller can reject it.
  if (path.ends_with(".txt")) return screen_text(console);
  if (path.ends_with(".json")) return screen_json(console);
  if (path.ends_with(".ans")) return screen_ansi(console);
  if (path.ends_with(".html")) return screen_html(console, path);
  return std::nullopt;
}

void write_decoded_trace(std::ostream& out, const sim::IoBus& bus,
                         const sim::DecodeOptions& options) {
  for (const sim::TraceEvent& event : sim::decode_trace(bus.record(), options)) {
    char time[32];
    // Virtual microseconds are shown as seconds with six decimals, right-aligned in 12 characters,
    // so the columns line up.
    std::snprintf(time, sizeof time, "%12.6f  ", static_cast<double>(event.time_us) / 1e6);
    out << time << event.text << '\n';
  }
}

void write_raw_trace(std::ostream& out, const sim::IoBus& bus) {
  for (const sim::PortAccess& access : bus.record()) {
    out << sim::format_raw_access(access);
    // The repeat count is added only for merged runs, so a single access shows no " x1".
    if (access.repeat > 1) out << " x" << access.repeat;
    out << '\n';
  }
}

std::string write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  if (!out) return "cannot create " + path;
  out << text;
  // Closing flushes the buffer, so checking the stream afterwards catches a write that failed
  // during the flush.
  out.close();
  if (!out) return "cannot write " + path;
  return "";
}

}  // namespace ecsim
