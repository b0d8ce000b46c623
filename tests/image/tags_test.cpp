// The tag scan: the version, project and chip identity an image carries in its first 64 KiB,
// read from the file in 8192-byte chunks with the scan buffer held only while scanning.
#include <algorithm>
#include <cstring>
#include <string>

#include "image/rom_image.h"
#include "image/tags.h"
#include "image_fixture.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace {

using namespace std::string_literals;

// What a scan should find; nullptr for a tag that must not be found.
struct Found {
  const char* version;
  const char* project;
  const char* chip;
};

void expect_found(const ImageTags& tags, const Found& want) {
  EXPECT_EQ(tags.has_version, want.version != nullptr);
  EXPECT_STREQ(tags.version, want.version != nullptr ? want.version : "");
  EXPECT_EQ(tags.has_project, want.project != nullptr);
  EXPECT_STREQ(tags.project, want.project != nullptr ? want.project : "");
  EXPECT_EQ(tags.has_chip, want.chip != nullptr);
  EXPECT_STREQ(tags.chip, want.chip != nullptr ? want.chip : "ZT44  ");
}

// Tags left by an earlier scan, which a new scan must not keep.
ImageTags stale_tags() {
  ImageTags tags{};
  std::strcpy(tags.version, "stale");
  std::strcpy(tags.project, "stale");
  std::strcpy(tags.chip, "ZT4499");
  tags.has_version = tags.has_project = tags.has_chip = true;
  tags.scan_sum = 0x1234;
  tags.bytes_scanned = 99;
  return tags;
}

ImageTags find_in(const std::string& text) {
  // A buffer of exactly the data's size, so that a read past its end is caught by ASan.
  const Bytes data(text.begin(), text.end());
  ImageTags tags = stale_tags();
  find_image_tags(data.data(), static_cast<uint32_t>(data.size()), &tags);
  return tags;
}

const std::string DIGITS_40 = "0123456789012345678901234567890123456789";
const std::string DIGITS_30 = DIGITS_40.substr(0, 30);
const std::string DIGITS_16 = DIGITS_40.substr(0, 16);

TEST(FindImageTags, TakesEachValueUpToDollarNulLimitOrEndOfData) {
  struct Case {
    const char* what;
    std::string data;
    Found found;
  };
  const Case cases[] = {
      {"all three", "VER:1.23$PRJ:ZY1400$ZT4410", {"1.23", "ZY1400", "ZT4410"}},
      {"dollar ends the version", "xxVER:1.23$4", {"1.23", nullptr, nullptr}},
      {"empty version still counts", "VER:$", {"", nullptr, nullptr}},
      {"version cut at 30", "VER:" + DIGITS_40, {DIGITS_30.c_str(), nullptr, nullptr}},
      {"version of exactly 30", "VER:" + DIGITS_30 + "$", {DIGITS_30.c_str(), nullptr, nullptr}},
      {"project cut at 16",
       "PRJ:" + DIGITS_40.substr(0, 20),
       {nullptr, DIGITS_16.c_str(), nullptr}},
      {"NUL ends a value", "PRJ:AB\0CD$"s, {nullptr, "AB", nullptr}},
      {"end of data ends a value", "xxVER:1.2", {"1.2", nullptr, nullptr}},
      {"bytes kept as they are", "VER:\xB0\x01\xFF$", {"\xB0\x01\xFF", nullptr, nullptr}},
      {"chip ZT4410", "..ZT4410..", {nullptr, nullptr, "ZT4410"}},
      {"chip ZT4401", "ZT4401", {nullptr, nullptr, "ZT4401"}},
      {"chip bytes whatever they are", "ZT44$\xFE", {nullptr, nullptr, "ZT44$\xFE"}},
      {"chip tag as the last four bytes", "abcZT44", {nullptr, nullptr, "ZT44"}},
      {"chip tag with one byte behind", "ZT441", {nullptr, nullptr, "ZT441"}},
      {"NUL shortens the chip identity", "ZT44\0"s + "1", {nullptr, nullptr, "ZT44"}},
      {"tags are case-sensitive", "ver:1$prj:2$zt4410", {nullptr, nullptr, nullptr}},
      {"a tag cut by the end of data", "VER", {nullptr, nullptr, nullptr}},
      {"chip tag cut by the end of data", "xZT4", {nullptr, nullptr, nullptr}},
      {"no data", "", {nullptr, nullptr, nullptr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_found(find_in(c.data), c.found);
  }
}

TEST(FindImageTags, LastOccurrenceWinsAndTagsMayOverlapValues) {
  struct Case {
    const char* what;
    std::string data;
    Found found;
  };
  const Case cases[] = {
      {"later shorter project", "PRJ:ZY1400LONG$..PRJ:AB$", {nullptr, "AB", nullptr}},
      {"later empty version", "VER:2.00.10$VER:$", {"", nullptr, nullptr}},
      {"later chip", "ZT4410 ZT4401", {nullptr, nullptr, "ZT4401"}},
      {"project inside the version", "VER:1.0PRJ:AB$", {"1.0PRJ:AB", "AB", nullptr}},
      {"version inside the version", "VER:VER:X$", {"X", nullptr, nullptr}},
      {"chip inside the project", "PRJ:ZT4410$", {nullptr, "ZT4410", "ZT4410"}},
      {"chip tag behind a chip tag", "ZT44ZT4411", {nullptr, nullptr, "ZT4411"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_found(find_in(c.data), c.found);
  }
}

TEST(FindImageTags, SumsEveryByteModulo65536AndCountsThem) {
  struct Case {
    Bytes data;
    uint16_t sum;
  };
  const Case cases[] = {
      {{}, 0x0000},
      {{'a', 'b', 'c'}, 0x0126},
      {Bytes(300, 0xFF), 0x2AD4},  // 76500 modulo 65536
      {Bytes(65536, 0xFF), 0x0000},
  };
  for (const Case& c : cases) {
    ImageTags tags = stale_tags();
    find_image_tags(c.data.data(), static_cast<uint32_t>(c.data.size()), &tags);
    EXPECT_EQ(tags.scan_sum, c.sum) << c.data.size() << " bytes";
    EXPECT_EQ(tags.bytes_scanned, c.data.size());
  }
}

class ScanImageTags : public ImageTest {
 protected:
  // Scans "rom.bin"; afterwards checks that the file was left at its start.
  // `failing_read` (counted from 1, 0 for none) is a read of the scan that fails.
  ImageTags scan(const Bytes& file, ScanResult expect = ScanResult::Scanned,
                 uint32_t failing_read = 0) {
    put("rom.bin", file);
    ImageTags tags = stale_tags();
    run([&] {
      const FileHandle handle = file_open_read("rom.bin");
      ASSERT_NE(handle, FILE_INVALID);
      machine_.files().clear_read_log();
      machine_.files().faults().failing_read = failing_read;
      EXPECT_EQ(scan_image_tags(handle, &tags), expect);
      scan_reads_ = machine_.files().read_log();
      EXPECT_EQ(machine_.memory().in_use(), 0u) << "scan buffer kept";
      machine_.files().faults().read_fails.clear();
      machine_.files().faults().failing_read = 0;
      uint8_t head[16] = {};
      const int32_t got = file_read(handle, head, sizeof head);
      const size_t want = std::min(file.size(), sizeof head);
      ASSERT_EQ(got, static_cast<int32_t>(want));
      EXPECT_TRUE(std::equal(head, head + want, file.begin())) << "file not at its start";
      file_close(handle);
    });
    return tags;
  }

  std::vector<sim::FileRead> scan_reads_;
};

TEST_F(ScanImageTags, ReadsAtMost64KInChunksOf8192) {
  const sim::FileRead full{8192, 8192};
  struct Case {
    size_t size;
    std::vector<sim::FileRead> reads;
    uint32_t scanned;
  };
  const Case cases[] = {
      {0, {{8192, 0}}, 0},
      {1000, {{8192, 1000}}, 1000},
      {8191, {{8192, 8191}}, 8191},
      {8192, {full, {8192, 0}}, 8192},
      {10000, {full, {8192, 1808}}, 10000},
      {65535, {full, full, full, full, full, full, full, {8192, 8191}}, 65535},
      {65536, std::vector<sim::FileRead>(8, full), 65536},
      {65537, std::vector<sim::FileRead>(8, full), 65536},
      {131072, std::vector<sim::FileRead>(8, full), 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes file = filler(c.size);
    const ImageTags tags = scan(file);
    EXPECT_EQ(scan_reads_, c.reads);
    EXPECT_EQ(tags.bytes_scanned, c.scanned);
    EXPECT_EQ(tags.scan_sum, sum16(file.data(), file.data() + c.scanned));
  }
}

TEST_F(ScanImageTags, AReadErrorEndsTheScanLikeAShortRead) {
  Bytes file = filler(40000);
  place(file, 100, "PRJ:EARLY$");
  place(file, 20000, "PRJ:LATE$");

  ImageTags tags = scan(file, ScanResult::Scanned, 3);
  EXPECT_EQ(scan_reads_, (std::vector<sim::FileRead>{{8192, 8192}, {8192, 8192}, {8192, -1}}));
  EXPECT_EQ(tags.bytes_scanned, 16384u);
  EXPECT_EQ(tags.scan_sum, sum16(file.data(), file.data() + 16384));
  expect_found(tags, {nullptr, "EARLY", nullptr});

  machine_.files().faults().read_fails = "rom.bin";
  tags = scan(file);
  EXPECT_EQ(scan_reads_, (std::vector<sim::FileRead>{{8192, -1}}));
  EXPECT_EQ(tags.bytes_scanned, 0u);
  expect_found(tags, {nullptr, nullptr, nullptr});
}

TEST_F(ScanImageTags, FindsTagsOnlyInTheFirst64K) {
  struct Case {
    size_t offset;
    const char* text;
    Found found;
  };
  const Case cases[] = {
      {8190, "PRJ:SPLIT$", {nullptr, "SPLIT", nullptr}},  // across two chunks
      {65530, "VER:ABCDEF$", {"AB", nullptr, nullptr}},   // value cut at 64 KiB
      {65532, "ZT4410", {nullptr, nullptr, "ZT44"}},      // chip bytes beyond 64 KiB
      {65533, "ZT4410", {nullptr, nullptr, nullptr}},     // tag across 64 KiB
      {70000, "PRJ:HIGH$", {nullptr, nullptr, nullptr}},  // second 64 KiB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes file = filler(131072);
    place(file, c.offset, c.text);
    expect_found(scan(file), c.found);
  }
}

TEST_F(ScanImageTags, WithoutTheScanBufferReadsNothingAndFindsNoTag) {
  Bytes file = filler(1000);
  place(file, 0, "VER:1.23$PRJ:ZY1400$ZT4410");
  const std::function<void(sim::MemoryPool&)> shortages[] = {
      [](sim::MemoryPool& memory) { memory.fail_request(memory.requests() + 1); },
      [](sim::MemoryPool& memory) { memory.set_capacity(SCAN_BUFFER_SIZE - 1); },
  };
  for (const auto& shortage : shortages) {
    machine_.memory().set_capacity(sim::MemoryPool::DEFAULT_CAPACITY);
    shortage(machine_.memory());
    const ImageTags tags = scan(file, ScanResult::NoBuffer);
    EXPECT_TRUE(scan_reads_.empty());
    expect_found(tags, {nullptr, nullptr, nullptr});
    EXPECT_EQ(tags.bytes_scanned, 0u);
    EXPECT_EQ(tags.scan_sum, 0);
  }
}

// A file that cannot be read again from its start (a pipe) would be flashed from wherever it
// stands after the scan: the tags found then describe nothing that will be read.
TEST_F(ScanImageTags, SaysSoWhenTheFileCannotBeRewound) {
  Bytes file = filler(1000);
  place(file, 0, "VER:1.23$PRJ:ZY1400$ZT4410");
  put("rom.bin", file);
  machine_.files().faults().rewind_fails = "ROM.BIN";
  const auto result = sim::run_routine(machine_, [&] {
    const FileHandle handle = file_open_read("rom.bin");
    ASSERT_NE(handle, FILE_INVALID);
    ImageTags tags;
    EXPECT_EQ(scan_image_tags(handle, &tags), ScanResult::NotRewound);
    EXPECT_EQ(machine_.memory().in_use(), 0u) << "scan buffer kept";
    file_close(handle);
  });
  EXPECT_TRUE(result.exited(0)) << result.reason;
}

TEST_F(ScanImageTags, ReleasesTheScanBufferBeforeTheHalvesAreObtained) {
  put("rom.bin", filler(131072));
  for (const SizeMode mode : {SizeMode::Size64K, SizeMode::Size128K}) {
    sim::Machine machine;  // a fresh high-water mark
    machine.files().set_directory(dir_.path());
    const auto result = sim::run_routine(machine, [&] {
      const FileHandle handle = file_open_read("rom.bin");
      ImageTags tags;
      ASSERT_EQ(scan_image_tags(handle, &tags), ScanResult::Scanned);
      RomImage image;
      RomImage readback;
      ASSERT_TRUE(obtain_halves(&image, mode));
      ASSERT_TRUE(obtain_halves(&readback, mode));
      release_halves(&image);
      release_halves(&readback);
      file_close(handle);
    });
    EXPECT_TRUE(result.exited(0)) << result.reason;
    EXPECT_EQ(result.blocks_left, 0);
    const uint64_t halves = 2u * half_count(mode);
    EXPECT_EQ(machine.memory().high_water(), halves * HALF_SIZE);
  }
}

}  // namespace
