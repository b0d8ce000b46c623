// A whole flash conversation, as both programs hold it, driven against the EC model: the image
// must end up in the flash and come back on the read stream, and the EC must be back in normal
// mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hw/ec_commands.h"
#include "tests/hw/port_bench.h"

namespace {

constexpr uint32_t BLOCK_SIZE = 0x10000;

struct Conversation {
  hwtest::EcUnderTest mailbox;
  uint8_t maker;
  uint8_t instruction;  // expected from the maker code
};

const Conversation CONVERSATIONS[] = {
    {hwtest::EC_MAILBOXES[0], 0xC2, SPI_PAGE_PROGRAM},
    {hwtest::EC_MAILBOXES[1], 0xBF, SPI_AAI_WORD_PROGRAM},
};

void PrintTo(const Conversation& conversation, std::ostream* os) {
  *os << conversation.mailbox.name;
}

// Different in every byte of a block and between blocks, with no bit always set or clear.
std::vector<uint8_t> make_image(size_t size) {
  std::vector<uint8_t> image(size);
  uint32_t state = 0x2545F491;
  for (auto& byte : image) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 16);
  }
  return image;
}

class FlashConversationTest : public ::testing::TestWithParam<Conversation> {};

TEST_P(FlashConversationTest, LeavesTheImageInFlashAndTheEcInNormalMode) {
  const Conversation& conversation = GetParam();
  const EcChannel& channel = conversation.mailbox.channel;
  hwtest::PortBench bench;
  bench.machine.bus().set_recording(false);  // millions of accesses, none asserted on
  sim::Ec& ec = (bench.machine.*conversation.mailbox.ec)();
  ec.set_maker_code(conversation.maker);
  ec.set_erase_exact_block(true);
  // Old contents with bits cleared everywhere: programming alone could not produce the image.
  for (size_t i = 0; i < ec.flash().size(); ++i)
    ec.flash()[i] = static_cast<uint8_t>(i * 7);

  const std::vector<uint8_t> image = make_image(ec.flash().size());
  const auto blocks = static_cast<uint8_t>(image.size() / BLOCK_SIZE);
  std::vector<uint8_t> read_back;
  uint8_t instruction = 0;
  size_t timeouts = 0;
  bench.run([&] {
    ec_enter_flash(channel);
    instruction = ec_program_instruction(ec_query_flash_maker(channel));
    for (uint8_t block = 0; block < blocks; ++block) {
      ec_flash_erase(channel, block);
      ec_flash_program_start(channel, block, instruction, false);
      for (uint32_t i = 0; i < BLOCK_SIZE; ++i) {
        if (ec_send_data_timed(channel, image[block * BLOCK_SIZE + i]) != EC_SEND_OK) ++timeouts;
      }
    }
    for (uint8_t block = 0; block < blocks; ++block) {
      ec_flash_read_start(channel, block);
      for (uint32_t i = 0; i < BLOCK_SIZE; ++i)
        read_back.push_back(ec_read_data(channel));
    }
    ec_exit_flash(channel);
  });

  EXPECT_EQ(instruction, conversation.instruction);
  EXPECT_EQ(timeouts, 0u);
  EXPECT_EQ(ec.erase_count(), blocks);
  EXPECT_EQ(ec.flash_data_bytes(), image.size());
  EXPECT_TRUE(ec.flash() == image) << "flash differs from the image";
  EXPECT_TRUE(read_back == image) << "read stream differs from the image";
  EXPECT_EQ(ec.mode(), sim::Ec::Mode::Normal);
  EXPECT_TRUE(ec.log().empty()) << ec.log().size() << " bytes the EC did not expect";
}

INSTANTIATE_TEST_SUITE_P(EcMailboxes, FlashConversationTest, ::testing::ValuesIn(CONVERSATIONS),
                         [](const auto& instance) {
                           return std::string(instance.param.mailbox.name);
                         });

}  // namespace
