// The check of a read-back: the first 64 KiB of the ROM are read again until every byte was
// given alike by two reads in a row. A byte the EC answers differently each time is not known to
// be its firmware, and a backup holding it would later flash and verify as if it were.
#pragma once

#include <stdint.h>

// Reads after the first one: the second read of everything, then re-reads for the bytes that
// still differ.
constexpr uint8_t READ_CHECK_PASSES = 4;

enum class ReadCheck : uint8_t {
  Agreed,         // every byte in `latest` was given alike by the two reads before it was kept
  NoAnswer,       // a read ran out of its wait
  KeptDiffering,  // some byte still differed after READ_CHECK_PASSES reads
};

// `latest` holds the first read of the first 64 KiB as two halves, `earlier` is two halves of
// room for the reads before the latest (whatever they hold now). Reads the ROM again, at most
// READ_CHECK_PASSES times, and keeps in `latest` the bytes the EC gave alike twice in a row.
ReadCheck check_read_back(uint8_t* const latest[2], uint8_t* const earlier[2]);
