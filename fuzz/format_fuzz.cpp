// The formatter with a fuzzed format string, arguments and buffer size. Input: one byte of
// capacity, the format up to a NUL, then the arguments: a kind byte each, odd for a text (a
// length byte, 0xFF for a null text, then the text's bytes), even for a number (four bytes, low
// byte first). The output must fit the buffer (an allocation of exactly that size, for ASan),
// end in a NUL at the returned length, and be the start of what a larger buffer receives.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "screen/format.h"

namespace {

constexpr size_t MAX_ARGS = 8;
constexpr size_t LARGE = 4096;
constexpr size_t GUARD = 32;
constexpr char GUARD_BYTE = 0x5A;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return next_ == size_; }
  uint8_t byte() { return next_ < size_ ? data_[next_++] : 0; }
  // Bytes up to a NUL (consumed) or the end.
  std::string text(size_t limit) {
    std::string text;
    while (next_ < size_ && text.size() < limit && data_[next_] != 0)
      text.push_back(static_cast<char>(data_[next_++]));
    if (next_ < size_ && data_[next_] == 0 && text.size() < limit) ++next_;
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
};

size_t checked_format(char* out, size_t capacity, const std::string& format,
                      const std::vector<FormatArg>& args) {
  const size_t length = format_text(out, capacity, format.c_str(), args.data(), args.size());
  if (capacity == 0) {
    FUZZ_CHECK(length == 0);
  } else {
    FUZZ_CHECK(length < capacity);
    FUZZ_CHECK(out[length] == '\0');
  }
  return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  const size_t capacity = input.byte();
  const std::string format = input.text(SIZE_MAX);
  std::vector<std::string> texts;
  texts.reserve(MAX_ARGS);  // the arguments point into these
  std::vector<FormatArg> args;
  while (!input.empty() && args.size() < MAX_ARGS) {
    if (input.byte() % 2 == 1) {
      const uint8_t length = input.byte();
      if (length == 0xFF) {
        args.emplace_back(static_cast<const char*>(nullptr));
      } else {
        texts.push_back(input.text(length));
        args.emplace_back(texts.back().c_str());
      }
    } else {
      uint32_t value = 0;
      for (int shift = 0; shift < 32; shift += 8)
        value |= uint32_t{input.byte()} << shift;
      args.emplace_back(value);
    }
  }

  const std::unique_ptr<char[]> exact(new char[capacity]);
  const size_t length = checked_format(exact.get(), capacity, format, args);

  std::vector<char> large(LARGE + GUARD, GUARD_BYTE);
  const size_t large_length = checked_format(large.data(), LARGE, format, args);
  for (size_t i = LARGE; i < large.size(); ++i)
    FUZZ_CHECK(large[i] == GUARD_BYTE);
  if (capacity > 0) {
    FUZZ_CHECK(length == (large_length < capacity - 1 ? large_length : capacity - 1));
    FUZZ_CHECK(std::memcmp(exact.get(), large.data(), length) == 0);
  }
  return 0;
}
