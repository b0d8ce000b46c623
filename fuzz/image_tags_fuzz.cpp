// The tag scan on arbitrary bytes: scan_image_tags on a file holding them, which must find the
// tags in the first 64 KiB, and, for data longer than that, find_image_tags on the whole data.
// (For shorter data the file scan already ran find_image_tags on exactly these bytes; every byte
// scanned costs, so it is not done twice.) Every text is checked against the last occurrence of
// its tag, found here the plain way.
#include <cstring>

#include "fuzz_support.h"
#include "image/tags.h"
#include "platform/files.h"
#include "platform/sim/runner.h"

namespace {

// Where the last occurrence of each tag lies wholly in the data, or -1: found the plain way, in
// one pass and byte by byte (a memcmp per offset would go through the fuzzer's comparison hooks
// every time).
struct TagOffsets {
  long version = -1;
  long project = -1;
  long chip = -1;
};

TagOffsets last_tags(const uint8_t* data, size_t size) {
  TagOffsets found;
  for (size_t i = 0; i + 4 <= size; ++i) {
    const uint8_t* at = data + i;
    if (at[0] == 'V' && at[1] == 'E' && at[2] == 'R' && at[3] == ':')
      found.version = static_cast<long>(i);
    if (at[0] == 'P' && at[1] == 'R' && at[2] == 'J' && at[3] == ':')
      found.project = static_cast<long>(i);
    if (at[0] == 'Z' && at[1] == 'T' && at[2] == '4' && at[3] == '4')
      found.chip = static_cast<long>(i);
  }
  return found;
}

// What the value behind a tag at `at` must be: bytes up to '$', NUL, `limit` or the data's end.
std::string value_at(const uint8_t* data, size_t size, long at, size_t limit) {
  std::string value;
  for (size_t i = static_cast<size_t>(at) + 4; i < size && value.size() < limit; ++i) {
    if (data[i] == '$' || data[i] == 0) break;
    value.push_back(static_cast<char>(data[i]));
  }
  return value;
}

void check_text(const char* text, size_t limit, long at, const uint8_t* data, size_t size) {
  FUZZ_CHECK(::strnlen(text, limit + 1) <= limit);
  FUZZ_CHECK(text == (at < 0 ? std::string() : value_at(data, size, at, limit)));
}

void check_tags(const ImageTags& tags, const uint8_t* data, size_t size) {
  const TagOffsets offsets = last_tags(data, size);
  const long version = offsets.version;
  const long project = offsets.project;
  const long chip = offsets.chip;
  FUZZ_CHECK(tags.has_version == (version >= 0));
  FUZZ_CHECK(tags.has_project == (project >= 0));
  FUZZ_CHECK(tags.has_chip == (chip >= 0));
  check_text(tags.version, TAG_VERSION_MAX, version, data, size);
  check_text(tags.project, TAG_PROJECT_MAX, project, data, size);
  // The chip identity: "ZT44" and up to two bytes behind the last chip tag, or the template.
  FUZZ_CHECK(::strnlen(tags.chip, CHIP_ID_LENGTH + 1) <= CHIP_ID_LENGTH);
  FUZZ_CHECK(std::strncmp(tags.chip, "ZT44", 4) == 0);
  if (chip < 0) {
    FUZZ_CHECK(std::strcmp(tags.chip, "ZT44  ") == 0);
  } else {
    std::string expected = "ZT44";
    for (size_t i = static_cast<size_t>(chip) + 4; i < size && i < static_cast<size_t>(chip) + 6;
         ++i) {
      if (data[i] == 0) break;
      expected.push_back(static_cast<char>(data[i]));
    }
    FUZZ_CHECK(tags.chip == expected);
  }
  FUZZ_CHECK(tags.bytes_scanned == size);
  FUZZ_CHECK(tags.scan_sum == fuzz::sum16(data, size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > SCAN_BUFFER_SIZE) {
    ImageTags found;
    find_image_tags(data, static_cast<uint32_t>(size), &found);
    check_tags(found, data, size);
  }

  fuzz::Notebook& notebook = fuzz::notebook();
  notebook.put("rom.bin", data, size);
  const size_t scanned = size < SCAN_BUFFER_SIZE ? size : SCAN_BUFFER_SIZE;
  const sim::RunResult result = sim::run_routine(notebook.machine(), [&] {
    const FileHandle file = file_open_read("rom.bin");
    FUZZ_CHECK(file != FILE_INVALID);
    ImageTags tags;
    FUZZ_CHECK(scan_image_tags(file, &tags) == ScanResult::Scanned);
    check_tags(tags, data, scanned);
    FUZZ_CHECK(notebook.machine().memory().in_use() == 0);
    // Left at the start of the file.
    uint8_t first = 0;
    FUZZ_CHECK(file_read(file, &first, 1) == (size > 0 ? 1 : 0));
    FUZZ_CHECK(size == 0 || first == data[0]);
    file_close(file);
  });
  FUZZ_CHECK(result.exited(0));
  FUZZ_CHECK(result.files_left_open == 0 && result.blocks_left == 0);
  return 0;
}
