// The C library routines the compiler expects on the firmware.
#include <stddef.h>

// The compiler may call these for copies and initialisations; nothing else provides them here.
// Loop-to-call rewriting is switched off inside them, or they would call themselves.
#define ZYT_NO_LIBCALLS __attribute__((optimize("no-tree-loop-distribute-patterns")))

extern "C" {

ZYT_NO_LIBCALLS void* memcpy(void* to, const void* from, size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  while (count-- > 0)
    *d++ = *s++;
  return to;
}

ZYT_NO_LIBCALLS void* memmove(void* to, const void* from, size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d < s) {
    while (count-- > 0)
      *d++ = *s++;
  } else {
    while (count-- > 0)
      d[count] = s[count];
  }
  return to;
}

ZYT_NO_LIBCALLS void* memset(void* to, int value, size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  while (count-- > 0)
    *d++ = static_cast<unsigned char>(value);
  return to;
}

ZYT_NO_LIBCALLS int memcmp(const void* a, const void* b, size_t count) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

}  // extern "C"
