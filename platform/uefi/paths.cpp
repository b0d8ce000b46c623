// File paths on a UEFI volume.
#include "platform/uefi/paths.h"

namespace uefi {
namespace {

Char16 folded(Char16 c) {
  return c >= u'a' && c <= u'z' ? static_cast<Char16>(c - u'a' + u'A') : c;
}

// The length of the folder part: just past the last '\'.
size_t folder_length(const Char16* path) {
  size_t end = 0;
  for (size_t i = 0; path[i] != 0; ++i) {
    if (path[i] == u'\\') end = i + 1;
  }
  return end;
}

bool same_start(const Char16* a, const Char16* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (folded(a[i]) != folded(b[i])) return false;
  }
  return true;
}

}  // namespace

size_t path_length(const Char16* path) {
  size_t length = 0;
  while (path[length] != 0)
    ++length;
  return length;
}

bool path_append(Char16* path, size_t* length, Char16 c) {
  if (*length + 1 >= PATH_CAPACITY) return false;
  path[(*length)++] = c == u'/' ? u'\\' : c;
  path[*length] = 0;
  return true;
}

bool path_from_name(const char* name, Char16* path) {
  size_t length = 0;
  path[0] = 0;
  for (const char* p = name; *p != '\0'; ++p) {
    if (!path_append(path, &length, static_cast<uint8_t>(*p))) return false;
  }
  return length > 0;
}

bool path_in_folder(const Char16* folder, const Char16* name, Char16* path) {
  size_t length = 0;
  path[0] = 0;
  if (name[0] != u'\\') {
    for (const Char16* p = folder; *p != 0; ++p) {
      if (!path_append(path, &length, *p)) return false;
    }
  }
  for (const Char16* p = name; *p != 0; ++p) {
    if (!path_append(path, &length, *p)) return false;
  }
  return true;
}

void path_folder(const Char16* path, Char16* folder) {
  const size_t end = folder_length(path);
  for (size_t i = 0; i < end; ++i)
    folder[i] = path[i];
  folder[end] = 0;
}

bool path_same(const Char16* a, const Char16* b) {
  const size_t length = path_length(a);
  return path_length(b) == length && same_start(a, b, length);
}

bool path_same_folder(const Char16* a, const Char16* b) {
  const size_t length = folder_length(a);
  return folder_length(b) == length && same_start(a, b, length);
}

}  // namespace uefi
