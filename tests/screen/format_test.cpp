/*
 * Checks format_text, a printf-style formatter that reads its values from an array of FormatArg,
 * against expected strings. The format helper sends each call into a buffer larger than the
 * capacity it reports and prefilled with '#', so any write past the capacity shows. It also checks
 * that the returned length matches the text actually produced. Integer conversions with no length
 * follow a 16-bit int, output is cut to fit, and absent or unknown specifications print nothing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "screen/format.h"

namespace {

struct Case {
  const char* format;
  std::vector<FormatArg> args;
  const char* expected;
};

// The 8 spare bytes past capacity must stay '#'. Building text from out.data() depends on
// format_text placing a terminator within capacity.
std::string format(const char* fmt, const std::vector<FormatArg>& args, size_t capacity = 128) {
  std::vector<char> out(capacity + 8, '#');
  const size_t length = format_text(out.data(), capacity, fmt, args.data(), args.size());
  std::string text(out.data());
  EXPECT_EQ(length, text.size());
  // Nothing past the buffer.
  for (size_t i = capacity; i < out.size(); ++i)
    EXPECT_EQ(out[i], '#') << "byte " << i;
  return text;
}

TEST(Format, PrintsEachConversionTheProgramsUse) {
  const Case cases[] = {
      {"%s", {"image.bin"}, "image.bin"},
      {"1.%s", {"02.05"}, "1.02.05"},
      {"%d", {5}, "5"},
      {"%d", {-7}, "-7"},
      {"(%d)", {9}, "(9)"},
      {"count %2d,", {0}, "count  0,"},
      {"count %2d,", {4095}, "count 4095,"},
      {"%-ld", {int32_t{65536}}, "65536"},
      {"%-8ld|", {int32_t{65536}}, "65536   |"},
      {"%-8ld|", {int32_t{-1}}, "-1      |"},
      {"%ld", {int32_t{-2147483647 - 1}}, "-2147483648"},
      {"%04X", {uint16_t{0x0126}}, "0126"},
      {"%04X", {uint16_t{0}}, "0000"},
      {"%04X", {uint16_t{0xFFFF}}, "FFFF"},
      {"%X", {uint16_t{0x9ABC}}, "9ABC"},
      {"000%X", {uint16_t{0xA}}, "000A"},
      {"%X", {0}, "0"},
      {"%-8.0f|", {int32_t{922}}, "922     |"},
      {"%-8.0f|", {int32_t{65536}}, "65536   |"},
      {"%.0f", {int32_t{0}}, "0"},
      {"%.2f", {int32_t{3}}, "3.00"},
      {"100%%", {}, "100%"},
      {"%c%c", {'o', 'k'}, "ok"},
      {"%5s|%-5s|", {"ab", "cd"}, "   ab|cd   |"},
      {"%.3s", {"abcdef"}, "abc"},
      {"%s", {static_cast<const char*>(nullptr)}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format(c.format, c.args), c.expected) << c.format;
}

TEST(Format, IntegersWithoutLengthAreSixteenBitAsOnDos) {
  // A byte widened as a signed 8-bit value: 0xA5 becomes -91, which %x shows as 16 bits.
  const auto widen = [](uint8_t byte) { return int16_t{static_cast<int8_t>(byte)}; };
  const Case cases[] = {
      {"%.2x", {widen(0xA5)}, "ffa5"},      {"%.2x", {widen(0x00)}, "00"},
      {"%.2x", {widen(0x7F)}, "7f"},        {"%.2x", {widen(0x80)}, "ff80"},
      {"%.2x", {widen(0x05)}, "05"},        {"%d", {int32_t{40000}}, "-25536"},  // 16-bit int wraps
      {"%ld", {int32_t{40000}}, "40000"},                                        // long does not
      {"%X", {int32_t{0x12345}}, "2345"},  // unsigned int is 16 bits
      {"%lX", {int32_t{0x12345}}, "12345"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format(c.format, c.args), c.expected) << c.format;
}

TEST(Format, NeverWritesPastTheBufferAndAlwaysTerminates) {
  const std::vector<FormatArg> args = {"a long file name.bin", int32_t{123456}};
  // For capacity n the result is the full text cut to n-1 characters, leaving room for the
  // terminator: capacity 1 gives "" and capacity 5 gives "a lo".
  for (size_t capacity = 1; capacity < 40; ++capacity) {
    const std::string text = format("%s %-8ld end", args, capacity);
    EXPECT_EQ(text, std::string("a long file name.bin 123456   end").substr(0, capacity - 1));
  }
  // With capacity 0 nothing is written, not even a terminator, and the returned length is 0.
  char untouched = '#';
  EXPECT_EQ(format_text(&untouched, 0, "abc", nullptr, 0), 0u);
  EXPECT_EQ(untouched, '#');
}

// Widths and precisions of any number of digits (once a signed overflow while counting them):
// the field fills the buffer and no more.
TEST(Format, HugeWidthsAndPrecisionsFillTheBufferOnly) {
  // With capacity 64 each field is cut to 63 characters. A precision longer than "abc" leaves it
  // whole, and a huge precision on %d fills the buffer with zeros.
  const std::string digits(60, '8');
  const struct {
    std::string format;
    std::vector<FormatArg> args;
    std::string expected;
  } cases[] = {
      {"%" + digits + "d", {5}, std::string(63, ' ')},
      {"%-" + digits + "ld", {int32_t{5}}, "5" + std::string(62, ' ')},
      {"%" + digits + "s", {"abc"}, std::string(63, ' ')},
      {"%." + digits + "s|", {"abc"}, "abc|"},
      {"%" + digits + "." + digits + "d", {7}, std::string(63, '0')},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format(c.format.c_str(), c.args, 64), c.expected) << c.format;
}

TEST(Format, MissingArgumentsAndTruncatedFormatsPrintNothingForThem) {
  EXPECT_EQ(format("a%db%sc", {}), "abc");
  EXPECT_EQ(format("x%", {1}), "x");
  EXPECT_EQ(format("x%-8l", {1}), "x");
  // The unknown %q still takes an argument: %d then prints 2, not 1.
  EXPECT_EQ(format("%q|%d", {1, 2}), "|2");
}

TEST(Format, FormatToFillsAnArray) {
  char out[8];
  // "abcdef-42" would need 10 bytes. The 8-byte array keeps 7 characters and the terminator, and
  // the returned 7 counts what was written, not what was needed.
  EXPECT_EQ(format_to(out, "%s-%d", "abcdef", 42), 7u);
  EXPECT_STREQ(out, "abcdef-");
}

}  // namespace
