/*
 * Tests progress_text, the one-line status of a simulated machine: its virtual time to a tenth of
 * a second and each EC's mode. The second test runs a routine on the machine that writes bytes to
 * ports, then checks only the text after the first ';'.
 */
#include "apps/ecsim/progress_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ports.h"
#include "platform/sim/runner.h"

namespace {

void send(uint16_t port, const std::vector<uint8_t>& bytes) {
  for (const uint8_t byte : bytes) {
    // Waits while bit 0x02 of port 0x66 is set before writing each byte.
    while (port_in8(0x66) & 0x02) {
    }
    port_out8(port, byte);
  }
}

TEST(EcsimProgressLine, GivesTheVirtualTime) {
  sim::Machine machine;
  EXPECT_EQ(ecsim::progress_text(machine),
            "ecsim: 0.0 s virtual time; EC1 normal mode; EC2 normal mode");
  // 162'040'000 µs is 162.04 s, shown as "162.0".
  machine.clock().advance_us(162'040'000);
  EXPECT_EQ(ecsim::progress_text(machine),
            "ecsim: 162.0 s virtual time; EC1 normal mode; EC2 normal mode");
}

TEST(EcsimProgressLine, SaysWhatEachEcIsDoing) {
  for (const auto& [bytes, says] :
       {std::pair{std::vector<uint8_t>{0x11, 0x22, 0x33}, "3 data bytes"},
        std::pair{std::vector<uint8_t>{0x11}, "1 data byte"}}) {
    sim::Machine machine;
    const std::vector<uint8_t>& data = bytes;  // a lambda takes no structured binding in C++20
    // Flash mode, an erase of block 0, a program frame and the data bytes.
    ASSERT_TRUE(sim::run_routine(machine, [&data] {
                  send(0x66, {0xDC});
                  send(0x66, {0x01, 0xD8, 0x00, 0x00, 0x00});
                  send(0x66, {0x02, 0x02, 0x00, 0x00, 0x00});
                  send(0x62, data);
                }).exited(0));
    const std::string text = ecsim::progress_text(machine);
    // Cutting at the first ';' drops the time; one byte gives the singular "1 data byte".
    EXPECT_EQ(text.substr(text.find(';')),
              std::string("; EC1 flash mode, 1 erase, ") + says + "; EC2 normal mode");
  }
}

}  // namespace
