// The image in memory: its 32 KiB halves from conventional memory, and the load that fills them
// from the file with every other byte left erased, and sums the bytes read.
#include <algorithm>
#include <cstring>

#include "image/rom_image.h"
#include "image_fixture.h"
#include "platform/files.h"

namespace {

constexpr SizeMode BOTH_MODES[] = {SizeMode::Size64K, SizeMode::Size128K};

// A record as uninitialised memory leaves it: nothing in it may be trusted.
RomImage garbage_image() {
  RomImage image;
  std::memset(&image, 0xCC, sizeof image);
  return image;
}

bool all_erased(const uint8_t* begin, const uint8_t* end) {
  return std::all_of(begin, end, [](uint8_t byte) { return byte == ERASED_BYTE; });
}

using ObtainHalves = ImageTest;

TEST_F(ObtainHalves, ObtainsOneSeparate32KBufferPerHalf) {
  for (const SizeMode mode : BOTH_MODES) {
    const uint8_t count = half_count(mode);
    run([&] {
      RomImage image = garbage_image();
      const uint64_t requests = machine_.memory().requests();
      ASSERT_TRUE(obtain_halves(&image, mode));
      EXPECT_EQ(image.half_count, count);
      EXPECT_EQ(machine_.memory().requests() - requests, count);
      EXPECT_EQ(machine_.memory().in_use(), count * HALF_SIZE);
      for (uint8_t k = 0; k < MAX_HALVES; ++k) {
        EXPECT_EQ(image.halves[k] != nullptr, k < count) << "half " << int{k};
        EXPECT_EQ(image.bytes_read[k], 0) << "half " << int{k};
      }
      release_halves(&image);
      EXPECT_EQ(machine_.memory().in_use(), 0u);
      EXPECT_TRUE(std::all_of(image.halves, image.halves + MAX_HALVES,
                              [](const uint8_t* half) { return half == nullptr; }));
    });
  }
}

TEST_F(ObtainHalves, WhenAHalfIsRefusedTheOnesObtainedAreLeftForRelease) {
  for (const SizeMode mode : BOTH_MODES) {
    for (uint8_t refused = 0; refused < half_count(mode); ++refused) {
      SCOPED_TRACE(testing::Message()
                   << int{half_count(mode)} << " halves, half " << int{refused} << " refused");
      run([&] {
        machine_.memory().fail_request(machine_.memory().requests() + refused + 1);
        RomImage image = garbage_image();
        EXPECT_FALSE(obtain_halves(&image, mode));
        for (uint8_t k = 0; k < MAX_HALVES; ++k)
          EXPECT_EQ(image.halves[k] != nullptr, k < refused) << "half " << int{k};
        EXPECT_EQ(machine_.memory().in_use(), refused * HALF_SIZE);
        release_halves(&image);
        EXPECT_EQ(machine_.memory().in_use(), 0u);
      });
    }
  }
}

class LoadImage : public ImageTest {
 protected:
  // Obtains both images for `mode`, opens "rom.bin", lets `before` act on the open file, loads,
  // and hands both images to `check` before releasing them.
  void load(SizeMode mode, const std::function<void(FileHandle)>& before,
            const std::function<void(const RomImage&, const RomImage&)>& check) {
    run([&] {
      RomImage image = garbage_image();
      RomImage readback = garbage_image();
      ASSERT_TRUE(obtain_halves(&image, mode));
      ASSERT_TRUE(obtain_halves(&readback, mode));
      const FileHandle file = file_open_read("rom.bin");
      ASSERT_NE(file, FILE_INVALID);
      before(file);
      load_image(file, &image, &readback);
      check(image, readback);
      file_close(file);
      release_halves(&image);
      release_halves(&readback);
    });
  }
};

void expect_readback_erased(const RomImage& readback) {
  for (uint8_t k = 0; k < readback.half_count; ++k)
    EXPECT_TRUE(all_erased(readback.halves[k], readback.halves[k] + HALF_SIZE))
        << "read-back half " << int{k};
}

TEST_F(LoadImage, FillsTheHalvesInOrderAndLeavesWhatTheFileLacksErased) {
  struct Case {
    SizeMode mode;
    size_t size;
    std::vector<uint16_t> bytes_read;
  };
  const Case cases[] = {
      {SizeMode::Size64K, 0, {0, 0}},
      {SizeMode::Size64K, 1000, {1000, 0}},
      {SizeMode::Size64K, 32768, {32768, 0}},
      {SizeMode::Size64K, 40000, {32768, 7232}},
      {SizeMode::Size64K, 65536, {32768, 32768}},
      {SizeMode::Size64K, 70000, {32768, 32768}},
      {SizeMode::Size128K, 65536, {32768, 32768, 0, 0}},
      {SizeMode::Size128K, 100000, {32768, 32768, 32768, 1696}},
      {SizeMode::Size128K, 131072, {32768, 32768, 32768, 32768}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.bytes_read.size() << " halves");
    const Bytes file = filler(c.size);
    put("rom.bin", file);
    load(
        c.mode, [](FileHandle) {},
        [&](const RomImage& image, const RomImage& readback) {
          ASSERT_EQ(image.half_count, c.bytes_read.size());
          size_t offset = 0;
          for (uint8_t k = 0; k < image.half_count; ++k) {
            SCOPED_TRACE(testing::Message() << "half " << int{k});
            const uint8_t* half = image.halves[k];
            const uint16_t got = c.bytes_read[k];
            EXPECT_EQ(image.bytes_read[k], got);
            EXPECT_TRUE(std::equal(half, half + got, file.begin() + static_cast<long>(offset)));
            EXPECT_TRUE(all_erased(half + got, half + HALF_SIZE));
            offset += got;
          }
          EXPECT_EQ(image.checksum, sum16(file.data(), file.data() + offset));
          expect_readback_erased(readback);
        });
  }
}

TEST_F(LoadImage, ChecksumSumsTheBytesReadButNotTheFiller) {
  Bytes zeros_then_ones(65536, 0x00);
  zeros_then_ones.insert(zeros_then_ones.end(), 1000, 0x01);
  struct Case {
    const char* what;
    SizeMode mode;
    Bytes file;
    uint16_t checksum;
  };
  const Case cases[] = {
      {"64 KiB of 0xFF", SizeMode::Size64K, Bytes(65536, 0xFF), 0x0000},
      {"abc", SizeMode::Size64K, {'a', 'b', 'c'}, 0x0126},
      {"abc, 128 KiB mode", SizeMode::Size128K, {'a', 'b', 'c'}, 0x0126},
      {"1000 ones", SizeMode::Size64K, Bytes(1000, 0x01), 0x03E8},
      {"ones beyond 64 KiB", SizeMode::Size64K, zeros_then_ones, 0x0000},
      {"ones beyond 64 KiB, 128 KiB mode", SizeMode::Size128K, zeros_then_ones, 0x03E8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("rom.bin", c.file);
    load(
        c.mode, [](FileHandle) {},
        [&](const RomImage& image, const RomImage&) { EXPECT_EQ(image.checksum, c.checksum); });
  }
}

TEST_F(LoadImage, ReadsFromWhereTheFileStands) {
  const Bytes file = filler(1000);
  put("rom.bin", file);
  load(
      SizeMode::Size64K,
      [](FileHandle handle) {
        uint8_t skipped[100];
        ASSERT_EQ(file_read(handle, skipped, sizeof skipped), 100);
      },
      [&](const RomImage& image, const RomImage&) {
        EXPECT_EQ(image.bytes_read[0], 900);
        EXPECT_EQ(image.bytes_read[1], 0);
        EXPECT_TRUE(std::equal(file.begin() + 100, file.end(), image.halves[0]));
        EXPECT_TRUE(all_erased(image.halves[0] + 900, image.halves[0] + HALF_SIZE));
        EXPECT_EQ(image.checksum, sum16(file.data() + 100, file.data() + file.size()));
      });
}

TEST_F(LoadImage, AReadErrorLeavesEveryHalfErased) {
  put("rom.bin", filler(65536));
  machine_.files().faults().read_fails = "rom.bin";
  load(
      SizeMode::Size128K, [](FileHandle) {},
      [](const RomImage& image, const RomImage& readback) {
        for (uint8_t k = 0; k < image.half_count; ++k) {
          EXPECT_EQ(image.bytes_read[k], 0) << "half " << int{k};
          EXPECT_TRUE(all_erased(image.halves[k], image.halves[k] + HALF_SIZE))
              << "half " << int{k};
        }
        EXPECT_EQ(image.checksum, 0);
        expect_readback_erased(readback);
      });
}

}  // namespace
