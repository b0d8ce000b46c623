// The tag scan on arbitrary bytes: find_image_tags on the data as it is, then scan_image_tags on
// a file holding the same bytes, which must find what find_image_tags finds in the first 64 KiB.
// Every text is checked against the last occurrence of its tag, found here the plain way.
#include <cstring>

#include "fuzz_support.h"
#include "image/tags.h"
#include "platform/files.h"
#include "platform/sim/runner.h"

namespace {

// The offset of the last occurrence of `tag` that lies wholly in the data, or -1. (Byte by
// byte: a memcmp per offset would go through the fuzzer's comparison hooks every time.)
long last_tag(const uint8_t* data, size_t size, const char* tag) {
  for (size_t i = size; i >= 4; --i) {
    const uint8_t* at = data + i - 4;
    if (at[0] == tag[0] && at[1] == tag[1] && at[2] == tag[2] && at[3] == tag[3])
      return static_cast<long>(i - 4);
  }
  return -1;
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
  const long version = last_tag(data, size, "VER:");
  const long project = last_tag(data, size, "PRJ:");
  const long chip = last_tag(data, size, "ZT44");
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
  ImageTags found;
  find_image_tags(data, static_cast<uint32_t>(size), &found);
  check_tags(found, data, size);

  fuzz::Notebook& notebook = fuzz::notebook();
  notebook.put("rom.bin", data, size);
  const size_t scanned = size < SCAN_BUFFER_SIZE ? size : SCAN_BUFFER_SIZE;
  const sim::RunResult result = sim::run_routine(notebook.machine(), [&] {
    const FileHandle file = file_open_read("rom.bin");
    FUZZ_CHECK(file != FILE_INVALID);
    ImageTags tags;
    FUZZ_CHECK(scan_image_tags(file, &tags));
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
