#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ports.h"
#include "platform/sim/runner.h"
#include "sim/trace_decoder.h"

namespace {

std::vector<std::string> texts(const std::vector<sim::TraceEvent>& events) {
  std::vector<std::string> out;
  for (const auto& event : events) out.push_back(event.text);
  return out;
}

// A minimal host side: wait for IBF clear, then write; wait for OBF, then read.
void send(uint16_t port, uint16_t status, uint8_t byte) {
  while (port_in8(status) & 0x02) {
  }
  port_out8(port, byte);
}
uint8_t receive(uint16_t data, uint16_t status) {
  while (!(port_in8(status) & 0x01)) {
  }
  return port_in8(data);
}

class TraceDecoderTest : public ::testing::Test {
 protected:
  TraceDecoderTest() { machine.bus().set_recording(true); }
  std::vector<std::string> run(const std::function<void()>& routine) {
    EXPECT_TRUE(sim::run_routine(machine, routine).exited(0));
    return texts(sim::decode_trace(machine.bus().record()));
  }
  sim::Machine machine;
};

TEST_F(TraceDecoderTest, NamesNormalModeCommandsAndShowsAnswers) {
  machine.ec1().set_project("KB9$");  // the '$' inside ends the answer early on the wire
  const auto events = run([] {
    send(0x66, 0x66, 0x92);
    for (int i = 0; i < 4; ++i) receive(0x62, 0x66);
  });
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "EC1 cmd 0x92 GET_PROJECT");
  EXPECT_EQ(events[1], "EC1 4 bytes read: KB9$");
}

TEST_F(TraceDecoderTest, SummarisesAFlashConversationOnTheSecondEc) {
  const auto events = run([] {
    send(0x6C, 0x6C, 0xDC);
    for (uint8_t b : std::vector<uint8_t>{0x01, 0xD8, 0x00, 0x00, 0x00}) send(0x6C, 0x6C, b);
    for (uint8_t b : std::vector<uint8_t>{0x02, 0x02, 0x00, 0x00, 0x00}) send(0x6C, 0x6C, b);
    for (int i = 0; i < 65536; ++i) send(0x68, 0x6C, static_cast<uint8_t>(i));
    send(0x6C, 0x6C, 0x03);
    send(0x6C, 0x6C, 0x00);
    for (int i = 0; i < 65536; ++i) receive(0x68, 0x6C);
    send(0x6C, 0x6C, 0xFE);
  });
  const std::vector<std::string> expected = {
      "EC2 cmd 0xDC ENTER_FLASH",
      "EC2 frame ERASE block 0",
      "EC2 frame PROGRAM block 0 instruction 0x02 address 0x000000",
      "EC2 65536 data bytes to EC2 flash 0x000000-0x00FFFF",
      "EC2 frame READ block 0",
      "EC2 65536 bytes read from EC2 flash 0x000000-0x00FFFF",
      "EC2 frame EXIT_FLASH",
  };
  EXPECT_EQ(events, expected);
}

TEST_F(TraceDecoderTest, CountsPollsAndMarksAWaitThatRanOut) {
  machine.ec1().faults().mute = true;
  const auto events = run([] {
    port_out8(0x66, 0x93);
    for (int i = 0; i < 30001; ++i) port_in8(0x66);  // OBF never comes
    port_in8(0x62);
  });
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], "EC1 1 bytes read: <0xFF> after 30001 polls [1 waits ran out]");
}

TEST_F(TraceDecoderTest, FollowsKeyboardControllerRouting) {
  const auto events = run([] {
    send(0x64, 0x64, 0xD4);
    send(0x60, 0x64, 0xF5);
    receive(0x60, 0x64);
    send(0x64, 0x64, 0xAD);
  });
  const std::vector<std::string> expected = {
      "KBC cmd 0xD4 WRITE_AUX",
      "KBC data 0xF5 to aux",
      "KBC read 0xFA",
      "KBC cmd 0xAD DISABLE_KEYBOARD",
  };
  EXPECT_EQ(events, expected);
}

TEST_F(TraceDecoderTest, MergedPollsCountLikeSingleOnes) {
  machine.bus().set_merge_repeated_reads(true);
  machine.ec1().faults().slow_us = 50;
  const auto events = run([] { send(0x66, 0x66, 0x80); send(0x62, 0x66, 0x10); });
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "EC1 cmd 0x80 READ_RAM");
  // The EC needs 50 µs for the first byte: 50 busy polls at 1 µs each, then one clear poll.
  EXPECT_EQ(events[1], "EC1 1 data bytes: <0x10> after 50 polls");
}

}  // namespace
