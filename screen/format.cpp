#include "screen/format.h"

namespace {

class Output {
 public:
  Output(char* out, size_t capacity) : out_(out), capacity_(capacity) {}

  void put(char c) {
    if (length_ + 1 < capacity_) out_[length_++] = c;
  }
  void repeat(char c, int count) {
    for (int i = 0; i < count; ++i)
      put(c);
  }
  size_t finish() {
    if (capacity_ != 0) out_[length_] = '\0';
    return length_;
  }

 private:
  char* out_;
  size_t capacity_;
  size_t length_ = 0;
};

struct Conversion {
  bool left = false;
  bool zero = false;
  int width = 0;
  int precision = -1;
  bool is_long = false;
};

// Lays out `body` (digits or text) with its sign in a field as printf does.
void pad_field(Output& out, const Conversion& conversion, const char* sign, const char* body,
               int body_length, int zeros) {
  int sign_length = 0;
  while (sign[sign_length] != '\0')
    ++sign_length;
  const int fill = conversion.width - sign_length - zeros - body_length;
  const bool zero_pad = conversion.zero && !conversion.left && conversion.precision < 0;
  if (!conversion.left && !zero_pad) out.repeat(' ', fill);
  for (int i = 0; i < sign_length; ++i)
    out.put(sign[i]);
  if (zero_pad) out.repeat('0', fill);
  out.repeat('0', zeros);
  for (int i = 0; i < body_length; ++i)
    out.put(body[i]);
  if (conversion.left) out.repeat(' ', fill);
}

// Writes the digits of `value` into `body` (no terminator); returns how many.
int to_digits(uint32_t value, unsigned base, bool upper, char* body) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char reversed[12];
  int length = 0;
  do {
    reversed[length++] = digits[value % base];
    value /= base;
  } while (value != 0);
  for (int i = 0; i < length; ++i)
    body[i] = reversed[length - 1 - i];
  return length;
}

void put_unsigned(Output& out, const Conversion& conversion, uint32_t value, unsigned base,
                  bool upper, const char* sign) {
  char body[12];
  // Precision 0 with value 0 prints no digit, as printf does.
  const int length =
      value == 0 && conversion.precision == 0 ? 0 : to_digits(value, base, upper, body);
  const int zeros = conversion.precision > length ? conversion.precision - length : 0;
  pad_field(out, conversion, sign, body, length, zeros);
}

// A whole number as %f prints it: its digits, then the point and zeros unless precision is 0.
void put_whole_fixed(Output& out, const Conversion& conversion, int32_t value) {
  const bool negative = value < 0;
  const uint32_t magnitude =
      negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char body[32];
  int length = to_digits(magnitude, 10, false, body);
  const int decimals = conversion.precision < 0 ? 6 : conversion.precision;
  if (decimals > 0) body[length++] = '.';
  for (int i = 0; i < decimals && length < static_cast<int>(sizeof body); ++i)
    body[length++] = '0';
  Conversion field = conversion;
  field.precision = -1;
  pad_field(out, field, negative ? "-" : "", body, length, 0);
}

void put_signed(Output& out, const Conversion& conversion, int32_t value) {
  const bool negative = value < 0;
  const uint32_t magnitude =
      negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  put_unsigned(out, conversion, magnitude, 10, false, negative ? "-" : "");
}

void put_text(Output& out, const Conversion& conversion, const char* text) {
  if (text == nullptr) text = "";
  int length = 0;
  while (text[length] != '\0' && (conversion.precision < 0 || length < conversion.precision))
    ++length;
  Conversion plain = conversion;
  plain.zero = false;
  pad_field(out, plain, "", text, length, 0);
}

// A width or precision in digits; more than any buffer holds counts as FIELD_LIMIT (so that a
// long run of digits cannot overflow the count).
constexpr int FIELD_LIMIT = 9999;

int take_number(const char*& p) {
  int value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p++ - '0');
    if (value > FIELD_LIMIT) value = FIELD_LIMIT;
  }
  return value;
}

}  // namespace

size_t format_text(char* out_buffer, size_t capacity, const char* format, const FormatArg* args,
                   size_t arg_count) {
  Output out(out_buffer, capacity);
  size_t next = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out.put(*p);
      continue;
    }
    ++p;
    if (*p == '%') {
      out.put('%');
      continue;
    }
    Conversion conversion;
    for (;; ++p) {
      if (*p == '-') {
        conversion.left = true;
      } else if (*p == '0') {
        conversion.zero = true;
      } else {
        break;
      }
    }
    conversion.width = take_number(p);
    if (*p == '.') {
      ++p;
      conversion.precision = take_number(p);
    }
    if (*p == 'l') {
      conversion.is_long = true;
      ++p;
    }
    if (*p == '\0') break;
    if (next >= arg_count) continue;
    const FormatArg& arg = args[next++];
    const int32_t n = arg.number;
    switch (*p) {
      case 'd':
        put_signed(out, conversion, conversion.is_long ? n : static_cast<int16_t>(n));
        break;
      case 'u':
      case 'x':
      case 'X': {
        const uint32_t value =
            conversion.is_long ? static_cast<uint32_t>(n) : static_cast<uint16_t>(n);
        put_unsigned(out, conversion, value, *p == 'u' ? 10 : 16, *p == 'X', "");
        break;
      }
      case 'f':
        put_whole_fixed(out, conversion, n);
        break;
      case 'c':
        out.put(static_cast<char>(n));
        break;
      case 's':
        put_text(out, conversion, arg.kind == FormatArg::Kind::Text ? arg.text : "");
        break;
      default:
        break;  // an unknown conversion prints nothing and uses its argument
    }
  }
  return out.finish();
}
