/*
 * Table-driven checks of three helpers of the backend's file rules, run with no firmware at all:
 * turning a 64-bit file size into a 32-bit length, sizing a file-information buffer for a name of
 * a given length, and sorting a planned rename into ready or the reason it cannot go ahead. Each
 * test walks an array of cases and tags any failure with SCOPED_TRACE, so the report names the
 * case that broke.
 */
#include "platform/uefi/file_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using uefi::Char16;
using uefi::FILE_INFO_CAPACITY;
using uefi::FILE_INFO_NAME_OFFSET;
using uefi::RenameCheck;

TEST(FileLengthOf, ReadsLengthsPast2GiBAsTheLargest) {
  // Sizes up to INT32_MAX pass through unchanged, and every larger size reads as INT32_MAX. A
  // plain narrowing would read 4 GiB as an empty file and (1 << 32) + 5 as 5 bytes, so those rows
  // tell the two apart.
  const std::pair<uint64_t, int32_t> cases[] = {
      {0, 0},
      {65536, 65536},
      {INT32_MAX, INT32_MAX},
      {uint64_t{INT32_MAX} + 1, INT32_MAX},
      {UINT32_MAX, INT32_MAX},
      {uint64_t{1} << 32, INT32_MAX},  // 4 GiB: its low 32 bits are zero
      {(uint64_t{1} << 32) + 5, INT32_MAX},
      {UINT64_MAX, INT32_MAX},
  };
  for (const auto& [size, length] : cases) {
    SCOPED_TRACE(size);
    EXPECT_EQ(uefi::file_length_of(size), length);
  }
}

TEST(FileInfoSize, CountsTheNameAndItsZeroAgainstTheBuffer) {
  struct Case {
    size_t name_length;
    size_t capacity;
    size_t size;
  };
  // The expected size is the fixed fields plus two bytes for each name character and two for the
  // zero, so a 9-character name needs FILE_INFO_NAME_OFFSET + 20. A result of 0 means the name
  // does not fit, and one byte short (offset + 19) already gives 0.
  const Case cases[] = {
      {0, FILE_INFO_CAPACITY, FILE_INFO_NAME_OFFSET + 2},
      {9, FILE_INFO_CAPACITY, FILE_INFO_NAME_OFFSET + 20},
      {uefi::PATH_CAPACITY - 1, FILE_INFO_CAPACITY, FILE_INFO_CAPACITY},  // any path fits
      {uefi::PATH_CAPACITY, FILE_INFO_CAPACITY, 0},
      {9, FILE_INFO_NAME_OFFSET + 20, FILE_INFO_NAME_OFFSET + 20},
      {9, FILE_INFO_NAME_OFFSET + 19, 0},
      {0, FILE_INFO_NAME_OFFSET + 1, 0},
      {0, FILE_INFO_NAME_OFFSET - 1, 0},  // no room even for the fixed fields
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name_length << " in " << c.capacity);
    EXPECT_EQ(uefi::file_info_size(c.name_length, c.capacity), c.size);
  }
}

struct RenameCase {
  std::u16string from;
  std::u16string to;
  bool same_volume;
  size_t capacity;
  RenameCheck check;
};

// A zero-terminated path.
std::vector<Char16> path(const std::u16string& text) {
  // Each char16_t unit is copied as a Char16, and the zero is added so the helper can find the
  // end.
  std::vector<Char16> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

TEST(CheckRename, FindsWhatWouldStopTheRenameBeforeAnythingIsDeleted) {
  const size_t full = FILE_INFO_CAPACITY;
  // The last two rows differ by one character in the destination, so they show where the capacity
  // turns Ready into NameTooLong.
  const size_t small = FILE_INFO_NAME_OFFSET + 2 * 15;  // \ZYT\ECRom.bin and the zero
  // Identical paths on different volumes give OtherVolume, not SameFile, so the volume is checked
  // before the names. SameFile ignores letter case.
  const RenameCase cases[] = {
      {u"\\ZYT\\ECRom.tmp", u"\\ZYT\\ECRom.bin", true, full, RenameCheck::Ready},
      {u"\\ZYT\\ECRom.tmp", u"\\ZYT\\ECRom.bin", false, full, RenameCheck::OtherVolume},
      {u"\\ZYT\\ECRom.bin", u"\\ZYT\\ECRom.bin", false, full, RenameCheck::OtherVolume},
      {u"\\ZYT\\ECRom.bin", u"\\zyt\\ecrom.BIN", true, full, RenameCheck::SameFile},
      {u"\\ZYT\\ECRom.tmp", u"\\ZYT\\SUB\\ECRom.bin", true, full, RenameCheck::OtherFolder},
      {u"\\ZYT\\SUB\\ECRom.tmp", u"\\ZYT\\ECRom.bin", true, full, RenameCheck::OtherFolder},
      {u"\\ZYT\\ECRom.tmp", u"\\ZYT\\ECRom.bin", true, small, RenameCheck::Ready},
      {u"\\ZYT\\ECRom.tmp", u"\\ZYT\\ECRom.bin2", true, small, RenameCheck::NameTooLong},
  };
  for (const RenameCase& c : cases) {
    SCOPED_TRACE(std::string(c.from.begin(), c.from.end()) + " -> " +
                 std::string(c.to.begin(), c.to.end()));
    const auto from = path(c.from);
    const auto to = path(c.to);
    // from and to own the buffers whose pointers are passed, and they live until after the call.
    EXPECT_EQ(uefi::check_rename(from.data(), to.data(), c.same_volume, c.capacity), c.check);
  }
}

}  // namespace
