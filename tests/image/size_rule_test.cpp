// The size rule: which file lengths each size mode accepts, the refusal texts, and the length
// taken by name through a second handle.
#include <cstdint>
#include <limits>

#include "image/size_rule.h"
#include "image_fixture.h"
#include "platform/files.h"
#include "screen/format.h"

namespace {

constexpr int32_t INT32_MAX_LENGTH = std::numeric_limits<int32_t>::max();

TEST(SizeRule, AcceptsEachModesLengthsAndRefusesTheRest) {
  struct Case {
    int32_t length;
    SizeMode mode;
    SizeVerdict verdict;
  };
  const Case cases[] = {
      {0, SizeMode::Size64K, SizeVerdict::Accepted},
      {1000, SizeMode::Size64K, SizeVerdict::Accepted},
      {65535, SizeMode::Size64K, SizeVerdict::Accepted},
      {65536, SizeMode::Size64K, SizeVerdict::Accepted},
      {65537, SizeMode::Size64K, SizeVerdict::Over64K},
      {131072, SizeMode::Size64K, SizeVerdict::Over64K},
      {INT32_MAX_LENGTH, SizeMode::Size64K, SizeVerdict::Over64K},
      {-1, SizeMode::Size64K, SizeVerdict::Accepted},  // a signed comparison
      {0, SizeMode::Size128K, SizeVerdict::Not128K},
      {65535, SizeMode::Size128K, SizeVerdict::Not128K},
      {65536, SizeMode::Size128K, SizeVerdict::Accepted},
      {100000, SizeMode::Size128K, SizeVerdict::Accepted},
      {131072, SizeMode::Size128K, SizeVerdict::Accepted},
      {131073, SizeMode::Size128K, SizeVerdict::Not128K},
      {INT32_MAX_LENGTH, SizeMode::Size128K, SizeVerdict::Not128K},
      {-1, SizeMode::Size128K, SizeVerdict::Not128K},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_image_size(c.length, c.mode), c.verdict)
        << c.length << (c.mode == SizeMode::Size128K ? " in 128 KiB mode" : " in 64 KiB mode");
  }
}

TEST(SizeRule, RefusalTextsShowTheLengthAsASignedNumber) {
  struct Case {
    int32_t length;
    const char* text;
  };
  const Case cases[] = {
      {65535, "The ROM file size is 65535,it's wrong,check your file, please."},
      {131073, "The ROM file size is 131073,it's wrong,check your file, please."},
      {0, "The ROM file size is 0,it's wrong,check your file, please."},
      {-1, "The ROM file size is -1,it's wrong,check your file, please."},
  };
  for (const Case& c : cases) {
    char text[80];
    format_to(text, SIZE_NOT_128K_FORMAT, c.length);
    EXPECT_STREQ(text, c.text);
  }
}

using MeasureImageLength = ImageTest;

TEST_F(MeasureImageLength, TakesTheLengthByNameWithoutDisturbingTheOpenFile) {
  for (const size_t size : {size_t{0}, size_t{1000}, size_t{131073}}) {
    SCOPED_TRACE(size);
    const Bytes file = filler(size);
    put("rom.bin", file);
    run([&] {
      const FileHandle open = file_open_read("rom.bin");
      ASSERT_NE(open, FILE_INVALID);
      uint8_t first = 0;
      if (size > 0) {
        ASSERT_EQ(file_read(open, &first, 1), 1);
      }
      int32_t length = -7;
      EXPECT_TRUE(measure_image_length("rom.bin", &length));
      EXPECT_EQ(length, static_cast<int32_t>(size));
      EXPECT_EQ(machine_.files().open_count(), 1) << "the second handle stays open";
      if (size > 1) {
        uint8_t second = 0;
        ASSERT_EQ(file_read(open, &second, 1), 1);
        EXPECT_EQ(second, file[1]) << "the open file moved";
      }
      file_close(open);
    });
  }
}

TEST_F(MeasureImageLength, GivesNoLengthForAFileThatCannotBeOpened) {
  put("rom.bin", filler(1000));
  std::filesystem::create_directory(dir_ / "folder");
  struct Case {
    const char* name;
    const char* open_fails;
  };
  const Case cases[] = {
      {"missing.bin", ""},
      {"folder", ""},
      {"rom.bin", "rom.bin"},
  };
  for (const Case& c : cases) {
    machine_.files().faults().open_fails = c.open_fails;
    run([&] {
      int32_t length = -7;
      EXPECT_FALSE(measure_image_length(c.name, &length)) << c.name;
      EXPECT_EQ(length, -7) << c.name;
    });
  }
}

}  // namespace
