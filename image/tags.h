// The tags an image carries in its first 64 KiB: "VER:" (firmware version), "PRJ:" (the notebook
// model) and the chip tag "ZT44" followed by the two characters that complete the chip identity.
#pragma once

#include <stdint.h>

#include "platform/files.h"

constexpr uint8_t TAG_VERSION_MAX = 30;
constexpr uint8_t TAG_PROJECT_MAX = 16;
constexpr uint8_t CHIP_ID_LENGTH = 6;
constexpr uint32_t SCAN_BUFFER_SIZE = 65536;
constexpr uint32_t SCAN_CHUNK_SIZE = 8192;
constexpr uint32_t SCAN_STOP_TOTAL = 65535;  // no further chunk once this much was read

// The chip identity both programs are built for.
constexpr char EXPECTED_CHIP_ID[] = "ZT4410";

struct ImageTags {
  char version[TAG_VERSION_MAX + 1];
  char project[TAG_PROJECT_MAX + 1];
  char chip[CHIP_ID_LENGTH + 1];  // "ZT44" and the two bytes behind the last chip tag
  bool has_version;
  bool has_project;
  bool has_chip;
  uint16_t scan_sum;       // sum of the bytes scanned, modulo 65536
  uint32_t bytes_scanned;  // at most 65536
};

enum class ScanResult : uint8_t {
  Scanned,     // the tags are found and the file stands at its start again
  NoBuffer,    // the scan buffer could not be obtained: nothing was read and no tag is found
  NotRewound,  // scanned, but the file cannot be read again from its start (a pipe, say): what
               // a later read would get is not what was scanned, so nothing may be flashed
};

// Reads up to 64 KiB from the start of the open file in 8192-byte chunks and fills `tags`; the
// last occurrence of each tag wins. Then rewinds the file.
ScanResult scan_image_tags(FileHandle file, ImageTags* tags);

// The tag search on data already in memory (what scan_image_tags does after reading).
void find_image_tags(const uint8_t* data, uint32_t size, ImageTags* tags);
