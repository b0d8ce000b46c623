/*
 * Tests describe_flash, which gives one summary line for an EC's flash after a run. That line is
 * measured against the flash before the run and against an image file, and it ends with counts and
 * a crc32. The tests also check read_image, which loads the image file and makes its name safe to
 * print. The first argument is filled in the order: name, flash after, flash before, erases, data
 * bytes and, optionally, attempts. The second argument is the image's name and its bytes, which
 * are empty when there is no image. Words such as "untouched", "blank", "= rom.bin" and "differs"
 * are chosen from how the flash compares with these.
 */
#include "apps/ecsim/flash_summary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/ecsim/scratch_dir.h"

namespace {

// The flash is twice the image, so the image fills 0x0 to 0xFFFF and everything from 0x10000 up is
// expected to read erased (0xFF).
constexpr size_t FLASH_SIZE = 0x20000;
constexpr size_t IMAGE_SIZE = 0x10000;

// i * 7 + 3 wraps modulo 256 (i = 36 gives 255), so the image holds every byte value and is not
// erased anywhere as a whole.
std::vector<uint8_t> image_bytes() {
  std::vector<uint8_t> bytes(IMAGE_SIZE);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// The flash with the image at 0 and the rest erased, changed by `change`.
template <typename Change>
std::vector<uint8_t> flashed(Change change) {
  // Everything starts erased; the image is copied over the start and `change` is applied last.
  std::vector<uint8_t> flash(FLASH_SIZE, 0xFF);
  const auto image = image_bytes();
  std::copy(image.begin(), image.end(), flash.begin());
  change(flash);
  return flash;
}

struct DescribeCase {
  const char* what;
  std::vector<uint8_t> flash;
  uint32_t erases;
  uint64_t data_bytes;
  std::vector<uint8_t> image;
  // expected is compared with the text cut before its last " (", as done below.
  std::string expected;  // without the "(N erases, crc32 ...)" after it
};

// The "before" flash is always `untouched`, so an unchanged flash with no erases reads
// "untouched". In "two bytes", the reported address is the first difference (0x3000), while the
// count covers both. A non-erased byte past the image is reported as the start of the rest that is
// not erased. When the image is as large as the flash, there is no rest to mention.
TEST(EcsimFlashSummary, ComparesEachFlashWithTheImage) {
  const std::vector<uint8_t> blank(FLASH_SIZE, 0xFF);
  const auto untouched = flashed([](auto&) {});
  std::vector<uint8_t> stuck_in_blank = blank;
  stuck_in_blank[0x2000] = 0x00;
  const DescribeCase cases[] = {
      {"flashed", untouched, 1, IMAGE_SIZE, image_bytes(), "EC1 flash = rom.bin, rest erased"},
      {"as before, no erase", untouched, 0, 0, image_bytes(), "EC1 flash untouched"},
      {"as before, but erased and programmed again", untouched, 2, 2 * IMAGE_SIZE, image_bytes(),
       "EC1 flash = rom.bin, rest erased"},
      {"erased everywhere", blank, 11, 11 * IMAGE_SIZE, image_bytes(), "EC1 flash blank"},
      {"one byte stuck", flashed([](auto& f) { f[0x2000] &= 0xFE; }), 11, 0, image_bytes(),
       "EC1 flash differs from rom.bin at 0x002000 (1 byte)"},
      {"two bytes", flashed([](auto& f) { f[0x3000] ^= 1, f[0xFFFF] ^= 0x80; }), 1, 0,
       image_bytes(), "EC1 flash differs from rom.bin at 0x003000 (2 bytes)"},
      {"the rest not erased", flashed([](auto& f) { f[0x18000] = 0; }), 1, 0, image_bytes(),
       "EC1 flash = rom.bin, rest not erased from 0x018000"},
      {"an image as large as the flash", untouched, 1, 0, untouched, "EC1 flash = rom.bin"},
      {"no image to compare with", untouched, 1, 0, {}, "EC1 flash changed"},
      {"erased after the last failure, a byte stuck", stuck_in_blank, 12, 0, image_bytes(),
       "EC1 flash blank except at 0x002000 (1 byte)"},
      {"the same, no image", stuck_in_blank, 12, 0, {}, "EC1 flash changed"},
  };
  for (const DescribeCase& c : cases) {
    const std::string text = ecsim::describe_flash(
        {"EC1", c.flash, untouched, c.erases, c.data_bytes}, {"rom.bin", c.image});
    // rfind takes the last " (", which drops the counts and checksum but keeps an earlier " (1
    // byte)". For example, "…0x002000 (1 byte) (11 erases, …)" is cut to "…0x002000 (1 byte)".
    EXPECT_EQ(text.substr(0, text.rfind(" (")), c.expected) << c.what;
  }
}

// The counts are singular at 1 and plural otherwise. Attempts appear only when the sixth field is
// given, and before the erases. The crc32 is the same in every line because the flash after is the
// same.
TEST(EcsimFlashSummary, CountsTheAttemptsAndErasesAndEndsWithTheChecksum) {
  const std::vector<uint8_t> blank(FLASH_SIZE, 0xFF);
  const std::vector<uint8_t> before(FLASH_SIZE, 0x00);
  EXPECT_EQ(ecsim::describe_flash({"EC2", blank, before, 1, 0}, {"rom.bin", {}}),
            "EC2 flash blank (1 erase, crc32 154803CC)");
  EXPECT_EQ(ecsim::describe_flash({"EC2", blank, before, 11, 0}, {"rom.bin", {}}),
            "EC2 flash blank (11 erases, crc32 154803CC)");
  EXPECT_EQ(ecsim::describe_flash({"EC2", blank, before, 1, 0, 1}, {"rom.bin", {}}),
            "EC2 flash blank (1 attempt, 1 erase, crc32 154803CC)");
  EXPECT_EQ(ecsim::describe_flash({"EC2", blank, before, 12, 0, 11}, {"rom.bin", {}}),
            "EC2 flash blank (11 attempts, 12 erases, crc32 154803CC)");
}

// read_image gives empty bytes for each of the following: a file one byte larger than the limit, a
// directory, a character device that never ends, and a missing path. A regular file within the
// limit is read whole.
TEST(EcsimFlashSummary, ReadsOnlyARegularFileThatFitsTheFlash) {
  const ecsim_test::ScratchDir dir;
  const std::string path = (dir.path() / "rom.bin").string();
  const auto bytes = image_bytes();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  const auto read = [](const std::filesystem::path& at, size_t largest) {
    return ecsim::read_image("rom.bin", at, largest).bytes;
  };
  EXPECT_EQ(read(path, FLASH_SIZE), bytes);
  EXPECT_TRUE(read(path, IMAGE_SIZE - 1).empty());
  EXPECT_TRUE(read(dir.path(), FLASH_SIZE).empty());
  EXPECT_TRUE(read("/dev/zero", FLASH_SIZE).empty());
  EXPECT_TRUE(read(dir.path() / "missing.bin", FLASH_SIZE).empty());
}

// A name with control characters would move the cursor or change colours in the summary.
TEST(EcsimFlashSummary, TheImageNameIsShownWithItsControlCharactersEscaped) {
  // The path does not exist, so only the name matters here. Bytes below 0x20 are written as \x
  // followed by two uppercase hex digits, so the tab becomes \x09. A backslash already in the name
  // is left as it is.
  const ecsim::ImageFile image = ecsim::read_image("a\x1b[2Jb\tc.bin", "/nonexistent", FLASH_SIZE);
  EXPECT_EQ(image.name, "a\\x1B[2Jb\\x09c.bin");
  EXPECT_EQ(ecsim::read_image("dos\\rom.bin", "/nonexistent", FLASH_SIZE).name, "dos\\rom.bin");
}

}  // namespace
