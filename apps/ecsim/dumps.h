// What ecsim writes about a machine: the screen as text, JSON or ANSI colours, and the trace.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "sim/machine.h"
#include "sim/trace_decoder.h"

namespace ecsim {

// 25 lines of 80 characters, UTF-8.
std::string screen_text(const sim::Console& console);
// {"rows": [...], "fg": [[...]], "bg": [[...]], "cursor": [col, row], "cursor_visible": b}
std::string screen_json(const sim::Console& console);
// The screen with ANSI colour escapes, each row ended by a reset and a newline.
std::string screen_ansi(const sim::Console& console);
// A self-contained HTML page that looks like the 80x25 screen, in the exact VGA colours.
std::string screen_html(const sim::Console& console, const std::string& title);
// The screen in the format its file name asks for (.txt, .json, .ans, .html), or nothing for
// a name with another ending.
std::optional<std::string> screen_dump(const sim::Console& console, const std::string& path);

// ANSI escape that sets the colours of a cell.
std::string ansi_colours(uint8_t fg, uint8_t bg);

// The decoded protocol events, one per line with the virtual time in seconds.
void write_decoded_trace(std::ostream& out, const sim::IoBus& bus,
                         const sim::DecodeOptions& options = {});

// Every recorded port access, one per line; a run of identical reads is one line ending in
// " x<count>".
void write_raw_trace(std::ostream& out, const sim::IoBus& bus);

// Writes `text` to the file; an error message naming it, or empty.
std::string write_file(const std::string& path, const std::string& text);

}  // namespace ecsim
