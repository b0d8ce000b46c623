// The programs' own printf: the few conversions they print, the same characters on every target,
// and never a byte past the buffer. Integers follow the 16-bit DOS model: without 'l', %d is a
// 16-bit signed int and %u/%x/%X a 16-bit unsigned int (so a byte widened as signed 8-bit,
// 0xA5 -> -91, prints with "%.2x" as "ffa5"); with 'l' they are 32 bits.
//
// Supported: %% %c %s %d %u %x %X, flags '-' and '0', a width, a precision (minimum digits for
// integers, maximum characters for %s, and digits after the point for %f), the 'l' length, and
// %f of a whole number (the byte counter), printed without a fraction at precision 0.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct FormatArg {
  enum class Kind : uint8_t { Number, Text };

  constexpr FormatArg(int32_t value) : kind(Kind::Number), number(value) {}
  constexpr FormatArg(uint32_t value) : kind(Kind::Number), number(static_cast<int32_t>(value)) {}
  constexpr FormatArg(int16_t value) : kind(Kind::Number), number(value) {}
  constexpr FormatArg(uint16_t value) : kind(Kind::Number), number(value) {}
  constexpr FormatArg(uint8_t value) : kind(Kind::Number), number(value) {}
  constexpr FormatArg(const char* value) : kind(Kind::Text), text(value) {}

  Kind kind;
  int32_t number = 0;
  const char* text = nullptr;
};

// Writes at most capacity - 1 characters and a NUL (nothing when capacity is 0); returns the
// number of characters written. A conversion without a matching argument prints nothing.
size_t format_text(char* out, size_t capacity, const char* format, const FormatArg* args,
                   size_t arg_count);

template <size_t N, typename... Args>
size_t format_to(char (&out)[N], const char* format, Args... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
  return format_text(out, N, format, list, sizeof...(Args));
}
