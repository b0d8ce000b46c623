#include "image/tags.h"

#include "platform/memory.h"

namespace {

constexpr char TAG_VERSION[] = "VER:";
constexpr char TAG_PROJECT[] = "PRJ:";
constexpr char TAG_CHIP[] = "ZT44";
constexpr uint32_t TAG_LENGTH = 4;
constexpr char CHIP_TEMPLATE[] = "ZT44  ";

void clear(ImageTags* tags) {
  tags->version[0] = '\0';
  tags->project[0] = '\0';
  for (uint8_t i = 0; i <= CHIP_ID_LENGTH; ++i)
    tags->chip[i] = CHIP_TEMPLATE[i];
  tags->has_version = false;
  tags->has_project = false;
  tags->has_chip = false;
  tags->scan_sum = 0;
  tags->bytes_scanned = 0;
}

bool tag_at(const uint8_t* data, uint32_t size, uint32_t offset, const char* tag) {
  if (size - offset < TAG_LENGTH) return false;
  for (uint32_t i = 0; i < TAG_LENGTH; ++i) {
    if (data[offset + i] != static_cast<uint8_t>(tag[i])) return false;
  }
  return true;
}

// Bytes beyond the data count as NUL.
uint8_t byte_at(const uint8_t* data, uint32_t size, uint32_t offset) {
  return offset < size ? data[offset] : 0;
}

// The value behind a tag: up to `limit` bytes, ending at '$' (not kept), NUL or the data's end.
void copy_value(const uint8_t* data, uint32_t size, uint32_t offset, char* out, uint8_t limit) {
  uint8_t length = 0;
  while (length < limit) {
    const uint8_t byte = byte_at(data, size, offset + length);
    if (byte == '$' || byte == 0) break;
    out[length++] = static_cast<char>(byte);
  }
  out[length] = '\0';
}

}  // namespace

void find_image_tags(const uint8_t* data, uint32_t size, ImageTags* tags) {
  clear(tags);
  tags->bytes_scanned = size;
  uint16_t sum = 0;
  for (uint32_t offset = 0; offset < size; ++offset) {
    if (tag_at(data, size, offset, TAG_VERSION)) {
      tags->has_version = true;
      copy_value(data, size, offset + TAG_LENGTH, tags->version, TAG_VERSION_MAX);
    }
    if (tag_at(data, size, offset, TAG_PROJECT)) {
      tags->has_project = true;
      copy_value(data, size, offset + TAG_LENGTH, tags->project, TAG_PROJECT_MAX);
    }
    if (tag_at(data, size, offset, TAG_CHIP)) {
      tags->has_chip = true;
      tags->chip[4] = static_cast<char>(byte_at(data, size, offset + TAG_LENGTH));
      tags->chip[5] = static_cast<char>(byte_at(data, size, offset + TAG_LENGTH + 1));
    }
    sum = static_cast<uint16_t>(sum + data[offset]);
  }
  tags->scan_sum = sum;
}

ScanResult scan_image_tags(FileHandle file, ImageTags* tags) {
  clear(tags);
  auto* buffer = static_cast<uint8_t*>(mem_obtain(SCAN_BUFFER_SIZE));
  if (buffer == nullptr) return ScanResult::NoBuffer;
  uint32_t total = 0;
  for (;;) {
    const int32_t got = file_read(file, buffer + total, SCAN_CHUNK_SIZE);
    const uint32_t count = got > 0 ? static_cast<uint32_t>(got) : 0;  // an error reads as short
    total += count;
    if (count < SCAN_CHUNK_SIZE || total >= SCAN_STOP_TOTAL) break;
  }
  find_image_tags(buffer, total, tags);
  mem_release(buffer);
  return file_rewind(file) ? ScanResult::Scanned : ScanResult::NotRewound;
}
