#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/ports.h"
#include "platform/sim/runner.h"
#include "sim/trace_decoder.h"

namespace {

std::vector<std::string> texts(const std::vector<sim::TraceEvent>& events) {
  std::vector<std::string> out;
  for (const auto& event : events)
    out.push_back(event.text);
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
    for (int i = 0; i < 4; ++i)
      receive(0x62, 0x66);
  });
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "EC1 cmd 0x92 GET_PROJECT");
  EXPECT_EQ(events[1], "EC1 4 bytes read: KB9$");
}

TEST_F(TraceDecoderTest, SummarisesAFlashConversationOnTheSecondEc) {
  const auto events = run([] {
    send(0x6C, 0x6C, 0xDC);
    for (uint8_t b : std::vector<uint8_t>{0x01, 0xD8, 0x00, 0x00, 0x00})
      send(0x6C, 0x6C, b);
    for (uint8_t b : std::vector<uint8_t>{0x02, 0x02, 0x00, 0x00, 0x00})
      send(0x6C, 0x6C, b);
    for (int i = 0; i < 65536; ++i)
      send(0x68, 0x6C, static_cast<uint8_t>(i));
    send(0x6C, 0x6C, 0x03);
    send(0x6C, 0x6C, 0x00);
    for (int i = 0; i < 65536; ++i)
      receive(0x68, 0x6C);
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
    for (int i = 0; i < 30001; ++i)
      port_in8(0x66);  // OBF never comes
    port_in8(0x62);
  });
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], "EC1 1 byte read: <0xFF> after 30001 polls [wait ran out]");
}

TEST_F(TraceDecoderTest, EachWaitThatRanOutIsAnEventOfItsOwn) {
  machine.ec1().faults().mute = true;
  const auto events = run([] {
    port_out8(0x66, 0x93);
    for (int read = 0; read < 3; ++read) {
      for (int i = 0; i < 5; ++i)
        port_in8(0x66);  // OBF never comes
      port_in8(0x62);
    }
  });
  const std::vector<std::string> expected = {
      "EC1 cmd 0x93 GET_VERSION",
      "EC1 1 byte read: <0xFF> after 5 polls [wait ran out]",
      "EC1 1 byte read: <0xFF> after 5 polls [wait ran out]",
      "EC1 1 byte read: <0xFF> after 5 polls [wait ran out]",
  };
  EXPECT_EQ(events, expected);
}

TEST_F(TraceDecoderTest, AnAnswerLongerThanItsTextEndsInAnEllipsis) {
  machine.ec1().set_project(std::string(70, 'P'));
  const auto events = run([] {
    send(0x66, 0x66, 0x92);
    for (int i = 0; i < 71; ++i)
      receive(0x62, 0x66);  // 70 letters and the '$'
  });
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], "EC1 71 bytes read: " + std::string(64, 'P') + "…");
}

// One erase, program and verify of `data` at address 0 of block 0 of the main EC.
void flash_attempt(const std::vector<uint8_t>& data) {
  for (uint8_t b : std::vector<uint8_t>{0x01, 0xD8, 0x00, 0x00, 0x00})
    send(0x66, 0x66, b);
  for (uint8_t b : std::vector<uint8_t>{0x02, 0x02, 0x00, 0x00, 0x00})
    send(0x66, 0x66, b);
  for (uint8_t b : data)
    send(0x62, 0x66, b);
  send(0x66, 0x66, 0x03);
  send(0x66, 0x66, 0x00);
  for (size_t i = 0; i < data.size(); ++i)
    receive(0x62, 0x66);
}

struct VerifyCase {
  const char* what;
  uint32_t attempt_limit;
  std::vector<sim::EcFaults::Stuck> stuck;
  std::vector<std::string> reports;  // the verify events of two attempts, in order
};

void PrintTo(const VerifyCase& c, std::ostream* out) {
  *out << c.what;
}

class TraceDecoderVerifyTest : public TraceDecoderTest,
                               public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(TraceDecoderVerifyTest, SaysWhereAndWhatEachFailedVerifyRead) {
  const VerifyCase& c = GetParam();
  machine.ec1().faults().stuck = c.stuck;
  machine.bus().set_merge_repeated_reads(true);
  EXPECT_TRUE(sim::run_routine(machine, [] {
                send(0x66, 0x66, 0xDC);
                flash_attempt({0x11, 0x22, 0xC4, 0xFF, 0x55, 0x66});
                flash_attempt({0x11, 0x22, 0xC4, 0xFF, 0x55, 0x66});
                send(0x66, 0x66, 0xFE);
              }).exited(0));
  std::vector<std::string> reports;
  for (const auto& event : sim::decode_trace(machine.bus().record(), {c.attempt_limit})) {
    if (event.text.find("verify") != std::string::npos) reports.push_back(event.text);
  }
  EXPECT_EQ(reports, c.reports);
}

INSTANTIATE_TEST_SUITE_P(
    Verify, TraceDecoderVerifyTest,
    ::testing::Values(
        VerifyCase{"every byte as programmed", 0, {}, {}},
        VerifyCase{"a bit stuck at 0 where the byte has it clear already", 0, {{2, 0x01}}, {}},
        VerifyCase{
            "one byte stuck at 0",
            0,
            {{2, 0xFF}},
            {"EC1 attempt 1: verify differs at 0x000002: wrote C4, read 00; 1 byte differs",
             "EC1 attempt 2: verify differs at 0x000002: wrote C4, read 00; 1 byte differs"}},
        VerifyCase{"two bytes, the limit known",
                   11,
                   {{5, 0x02}, {3, 0x80}},
                   {"EC1 attempt 1/11: verify differs at 0x000003: wrote FF, read 7F; 2 bytes "
                    "differ",
                    "EC1 attempt 2/11: verify differs at 0x000003: wrote FF, read 7F; 2 bytes "
                    "differ"}}));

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
  const auto events = run([] {
    send(0x66, 0x66, 0x80);
    send(0x62, 0x66, 0x10);
  });
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "EC1 cmd 0x80 READ_RAM");
  // The EC needs 50 µs for the first byte: 50 busy polls at 1 µs each, then one clear poll.
  EXPECT_EQ(events[1], "EC1 1 data byte: <0x10> after 50 polls");
}

}  // namespace
