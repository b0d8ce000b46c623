// The file path of a UEFI device path.
#include "platform/uefi/device_path.h"

namespace uefi {
namespace {

size_t node_length(const uint8_t* node) {
  return static_cast<size_t>(node[2] | (node[3] << 8));
}

bool is_file_path(const uint8_t* node) {
  return (node[0] & DEVICE_PATH_TYPE_MASK) == DEVICE_PATH_TYPE_MEDIA &&
         node[1] == DEVICE_PATH_MEDIA_FILE_PATH;
}

// The node's text is UCS-2, little-endian, and need not be aligned.
Char16 character(const uint8_t* text, size_t index) {
  return static_cast<Char16>(text[2 * index] | (text[2 * index + 1] << 8));
}

// Appends the node's text (up to its end or a zero), with a '\' between it and what is there
// already where neither side has one.
bool append_node_text(const uint8_t* node, Char16* path, size_t* length) {
  const uint8_t* text = node + DEVICE_PATH_NODE_HEADER;
  const size_t count = (node_length(node) - DEVICE_PATH_NODE_HEADER) / sizeof(Char16);
  if (*length > 0 && path[*length - 1] != u'\\' && count > 0 && character(text, 0) != u'\\') {
    if (!path_append(path, length, u'\\')) return false;
  }
  for (size_t i = 0; i < count; ++i) {
    const Char16 c = character(text, i);
    if (c == 0) break;
    if (!path_append(path, length, c)) return false;
  }
  return true;
}

}  // namespace

bool device_path_file_path(const uint8_t* nodes, Char16* path) {
  size_t length = 0;
  path[0] = 0;
  for (const uint8_t* node = nodes; (node[0] & DEVICE_PATH_TYPE_MASK) != DEVICE_PATH_TYPE_END;
       node += node_length(node)) {
    if (node_length(node) < DEVICE_PATH_NODE_HEADER) return false;
    if (is_file_path(node) && !append_node_text(node, path, &length)) return false;
  }
  return length > 0;
}

}  // namespace uefi
