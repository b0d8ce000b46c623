/*
 * Checks uefi::device_path_file_path, which walks a device path node by node and joins the text of
 * its file-path nodes into one path in a buffer of PATH_CAPACITY characters. Nodes builds the raw
 * bytes, malformed ones included. Each case says whether the walk must succeed and, if so, which
 * path it gives.
 */
#include "platform/uefi/device_path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using uefi::Char16;
using uefi::PATH_CAPACITY;

// Device path bytes, node by node.
class Nodes {
 public:
  Nodes& node(uint8_t type, uint8_t sub_type, const std::vector<uint8_t>& data) {
    // The header's length counts the header too, so a node is its data size plus
    // DEVICE_PATH_NODE_HEADER long.
    return raw(type, sub_type, data.size() + uefi::DEVICE_PATH_NODE_HEADER, data);
  }
  // Takes the length as given, so a case can write one that disagrees with its data, as the node
  // shorter than its header does.
  Nodes& raw(uint8_t type, uint8_t sub_type, size_t length, const std::vector<uint8_t>& data) {
    bytes_.push_back(type);
    bytes_.push_back(sub_type);
    // The length is little-endian over two bytes.
    bytes_.push_back(static_cast<uint8_t>(length & 0xFF));
    bytes_.push_back(static_cast<uint8_t>(length >> 8));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }
  // A file-path node: the text in UCS-2, little-endian, with its zero.
  Nodes& file(const std::u16string& text) {
    std::vector<uint8_t> data;
    for (char16_t c : text + u'\0') {
      data.push_back(static_cast<uint8_t>(c & 0xFF));
      data.push_back(static_cast<uint8_t>(c >> 8));
    }
    return node(uefi::DEVICE_PATH_TYPE_MEDIA, uefi::DEVICE_PATH_MEDIA_FILE_PATH, data);
  }
  // An end node has sub-type 0xFF; type 0xFF checks that the walk also stops at an end type with
  // its high bit set.
  Nodes& end(uint8_t type = 0x7F) { return node(type, 0xFF, {}); }
  const uint8_t* data() const { return bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_;
};

std::u16string text(const Char16* path) {
  std::u16string out;
  for (; *path != 0; ++path)
    out.push_back(static_cast<char16_t>(*path));
  return out;
}

struct WalkCase {
  const char* what;
  Nodes nodes;
  bool ok;
  std::u16string path;
};

TEST(DevicePathFilePath, JoinsTheFilePathNodes) {
  // PATH_CAPACITY - 1 characters leave room for the terminating zero. In "path too long", a
  // backslash and one more character push the join past the buffer.
  const std::u16string longest(PATH_CAPACITY - 1, u'x');
  // Joined parts get exactly one backslash between them, whether the folder ends with one or the
  // name starts with one.
  const WalkCase cases[] = {
      {"one node", Nodes().file(u"\\EFI\\BOOT\\BOOTX64.EFI").end(), true,
       u"\\EFI\\BOOT\\BOOTX64.EFI"},
      {"two nodes", Nodes().file(u"\\EFI\\BOOT").file(u"BOOTX64.EFI").end(), true,
       u"\\EFI\\BOOT\\BOOTX64.EFI"},
      {"folder with backslash", Nodes().file(u"\\ZYT\\").file(u"ZYTBURNR.EFI").end(), true,
       u"\\ZYT\\ZYTBURNR.EFI"},
      {"name with backslash", Nodes().file(u"\\ZYT").file(u"\\ZYTBURNR.EFI").end(), true,
       u"\\ZYT\\ZYTBURNR.EFI"},
      {"other nodes skipped",
       Nodes()
           .node(0x02, 0x01, {1, 2, 3, 4, 5, 6, 7, 8})                   // ACPI
           .node(uefi::DEVICE_PATH_TYPE_MEDIA, 0x01, {'\\', 0, 'X', 0})  // hard drive
           .file(u"\\ZYT\\ROM.BIN")
           .end(),
       true, u"\\ZYT\\ROM.BIN"},
      {"odd-length node before the text", Nodes().node(0x01, 0x04, {0xAA}).file(u"\\A\u00E9").end(),
       true, u"\\A\u00E9"},
      {"text ends at its zero", Nodes().file(std::u16string(u"\\A\0junk", 7)).end(), true, u"\\A"},
      {"end node with its high bit", Nodes().file(u"\\A").end(0xFF).file(u"B"), true, u"\\A"},
      {"no file node", Nodes().node(0x02, 0x01, {1, 2, 3, 4}).end(), false, u""},
      {"only the end", Nodes().end(), false, u""},
      {"node shorter than its header", Nodes().file(u"\\A").raw(0x01, 0x01, 2, {}).end(), false,
       u""},
      {"longest path", Nodes().file(longest).end(), true, longest},
      {"path too long", Nodes().file(longest).file(u"y").end(), false, u""},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    Char16 path[PATH_CAPACITY];
    // The path is compared only when the walk succeeds.
    ASSERT_EQ(uefi::device_path_file_path(c.nodes.data(), path), c.ok);
    if (c.ok) {
      EXPECT_EQ(text(path), c.path);
    }
  }
}

}  // namespace
