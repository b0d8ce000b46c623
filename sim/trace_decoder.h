// Turns a record of port accesses into protocol events a firmware engineer can read:
// "EC1 cmd 0x92 GET_PROJECT", "EC2 frame ERASE block 0", "KBC cmd 0xAD DISABLE_KEYBOARD".
// Status polls are counted into the event they lead to; runs of flash data are summarised.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/io_bus.h"

namespace sim {

struct TraceEvent {
  uint64_t time_us;
  std::string text;
};

// What the decoder cannot see in the record: how many attempts the program makes at a block
// (0: not known), shown as "attempt 3/11" in a failed verify.
struct DecodeOptions {
  uint32_t attempt_limit = 0;
};

// A verify that read back other bytes than were programmed since the block's last erase is
// followed by "EC1 attempt 3/11: verify differs at 0x002000: wrote C4, read 00; 1 byte differs"
// (the attempt counted by the erases of the block). A wait that ran out is an event of its own;
// a run of answer bytes longer than its text shows ends in "…".
std::vector<TraceEvent> decode_trace(const std::vector<PortAccess>& record,
                                     const DecodeOptions& options = {});

// One access as a line: "<µs> <in|out> <8|16|32> <port 0xNNNN> <value 0xNN...>".
std::string format_raw_access(const PortAccess& access);

}  // namespace sim
