/*
 * Tests the parsers that turn option text into a simulated machine's setup: fault strings, memory
 * and power-delay settings, the maker byte, plain and hex numbers, key lists, an overflow-checked
 * multiply and a CRC. Faults and settings are applied to a fresh sim::Machine and read back
 * through its accessors, so each test sees only what its own text changed. The fault and setting
 * parsers return an optional error string that quotes the refused text, and a refused setting
 * leaves the machine's earlier value in place. apply_faults takes a list in order and refuses a
 * single-valued key met a second time.
 */
#include "apps/ecsim/machine_setup.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "apps/ecsim/faults.h"
#include "apps/ecsim/numbers.h"

namespace {

TEST(EcsimFaults, EachFaultSetsItsKnob) {
  sim::Machine m;
  for (const char* fault :
       {"ec1.stall=100:2000", "ec2.stall=7:forever", "ec1.bad-read=0x10:0xA5:3",
        "ec2.bad-read=5:0:all", "ec1.stuck=0x200:0x81", "ec2.mute", "ec1.slow=40", "kbc.dead",
        "kbc.silent", "mem.fail=2", "file.open-fails=ROM.BIN", "file.read-fails=*",
        "file.rewind-fails=rom.bin", "file.create-fails=ECROM000.TMP",
        "file.write-fails=ECROM000.TMP:1000", "file.close-fails=ECROM001.TMP",
        "file.rename-fails=ECRom.bin"}) {
    EXPECT_EQ(ecsim::apply_fault(m, fault), std::nullopt) << fault;
  }
  // stall=100:2000 reads back as 2'000'000 µs, so a stall's second field is milliseconds
  // multiplied by 1000; "forever" becomes the largest uint64_t and, below, a bad read's "all"
  // becomes the largest uint32_t pass count.
  EXPECT_EQ(m.ec1().faults().stall_from_byte, 100u);
  EXPECT_EQ(m.ec1().faults().stall_us, 2'000'000u);
  EXPECT_EQ(m.ec2().faults().stall_from_byte, 7u);
  EXPECT_EQ(m.ec2().faults().stall_us, std::numeric_limits<uint64_t>::max());
  ASSERT_EQ(m.ec1().faults().bad_reads.size(), 1u);
  EXPECT_EQ(m.ec1().faults().bad_reads[0].address, 0x10u);
  EXPECT_EQ(m.ec1().faults().bad_reads[0].value, 0xA5);
  EXPECT_EQ(m.ec1().faults().bad_reads[0].passes, 3u);
  ASSERT_EQ(m.ec2().faults().bad_reads.size(), 1u);
  EXPECT_EQ(m.ec2().faults().bad_reads[0].address, 5u);
  EXPECT_EQ(m.ec2().faults().bad_reads[0].value, 0);
  EXPECT_EQ(m.ec2().faults().bad_reads[0].passes, std::numeric_limits<uint32_t>::max());
  ASSERT_EQ(m.ec1().faults().stuck.size(), 1u);
  EXPECT_EQ(m.ec1().faults().stuck[0].address, 0x200u);
  EXPECT_EQ(m.ec1().faults().stuck[0].mask, 0x81);
  EXPECT_TRUE(m.ec2().faults().stuck.empty());
  EXPECT_TRUE(m.ec2().faults().mute);
  EXPECT_FALSE(m.ec1().faults().mute);
  EXPECT_EQ(m.ec1().faults().slow_us, 40u);
  EXPECT_EQ(m.ec2().faults().slow_us, 0u);
  EXPECT_TRUE(m.kbc().dead());
  EXPECT_TRUE(m.kbc().keyboard_silent());
  // File faults keep the name exactly as written, including "*" and mixed case; write-fails splits
  // "ECROM000.TMP:1000" at the colon into the name and the count checked at write_fails_after.
  EXPECT_EQ(m.files().faults().open_fails, "ROM.BIN");
  EXPECT_EQ(m.files().faults().read_fails, "*");
  EXPECT_EQ(m.files().faults().rewind_fails, "rom.bin");
  EXPECT_EQ(m.files().faults().create_fails, "ECROM000.TMP");
  EXPECT_EQ(m.files().faults().write_fails, "ECROM000.TMP");
  EXPECT_EQ(m.files().faults().write_fails_after, 1000u);
  EXPECT_EQ(m.files().faults().close_fails, "ECROM001.TMP");
  EXPECT_EQ(m.files().faults().rename_fails, "ECRom.bin");
  // mem.fail=2: the second request for memory fails, the ones around it do not.
  void* first = m.memory().obtain(16);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(m.memory().obtain(16), nullptr);
  void* third = m.memory().obtain(16);
  EXPECT_NE(third, nullptr);
  m.memory().release(first);
  m.memory().release(third);
}

// Each string is missing a part, has an extra one, names an unknown target or fault, or holds a
// number out of range; for the stall overflow, 18446744073709552 × 1000 = 18446744073709552000,
// past the uint64_t limit 18446744073709551615.
TEST(EcsimFaults, MalformedFaultsAreRejectedNamingTheFault) {
  const std::vector<std::string> bad = {
      "ec3.mute",
      "ec1",
      "ec1.mute=1",
      "ec1.slow",
      "ec1.stall=0:10",
      "ec1.stall=5",
      "ec1.stall=5:soon",
      "ec1.stall=1:18446744073709552",  // the milliseconds in microseconds pass 64 bits
      "ec1.stall=1:-5",
      "ec1.bad-read=1:2",
      "ec1.bad-read=1:256:1",
      "ec2.bad-read=0x10000:1:1",
      "ec1.stuck=1",
      "ec1.wobble",
      "kbc.dead=1",
      "kbc.asleep",
      "mem.fail=0",
      "mem.fail=x",
      "file.open-fails=",
      "file.eat=x",
      "file.write-fails=A:b",
      "file.write-fails=:5",
      "file.rewind-fails=",
      "file.rename-fails=",
  };
  // A fresh machine per string keeps an earlier string's effect from hiding a refusal.
  for (const std::string& fault : bad) {
    sim::Machine m;
    const auto error = ecsim::apply_fault(m, fault);
    ASSERT_TRUE(error.has_value()) << fault;
    // The error must contain the whole fault string between single quotes.
    EXPECT_NE(error->find("'" + fault + "'"), std::string::npos) << *error;
  }
}

TEST(EcsimFaults, ASingleSettingGivenTwiceIsRefusedNamingBoth) {
  const std::vector<std::pair<std::string, std::string>> twice = {
      {"ec1.stall=5:forever", "ec1.stall=1:100"},
      {"ec2.slow=10", "ec2.slow=10"},
      {"ec1.mute", "ec1.mute"},
      {"kbc.dead", "kbc.dead"},
      {"mem.fail=1", "mem.fail=2"},
      {"file.open-fails=A", "file.open-fails=B"},
      {"file.write-fails=A:5", "file.write-fails=A"},
      {"file.rewind-fails=A", "file.rewind-fails=B"},
      {"file.rename-fails=A", "file.rename-fails=B"},
  };
  // "ec2.stuck=1:1" sits between the pair so a repeat is found across an unrelated fault; the pair
  // "ec2.slow=10" twice shows that an equal value is refused as well.
  for (const auto& [first, second] : twice) {
    sim::Machine m;
    const auto error = ecsim::apply_faults(m, {first, "ec2.stuck=1:1", second});
    ASSERT_TRUE(error.has_value()) << second;
    // The key is the text before '='; for "ec1.mute" find returns npos and substr keeps the whole
    // string.
    const std::string key = second.substr(0, second.find('='));
    EXPECT_EQ(*error, "--fault '" + second + "': " + key + " was given already ('" + first + "')");
  }
}

// Bad reads and stuck masks collect as lists in the order given, even two masks at address 0x20,
// while ec1 and ec2 each keep their own stall; file.open-fails and file.read-fails are different
// keys, so one name may appear in both.
TEST(EcsimFaults, AddressFaultsAddUpAndEachEcHasItsOwnSettings) {
  sim::Machine m;
  EXPECT_EQ(
      ecsim::apply_faults(m, {"ec1.bad-read=0x10:1:1", "ec1.stuck=0x20:0x01",
                              "ec1.bad-read=0x11:2:all", "ec1.stuck=0x20:0x80", "ec1.stall=5:10",
                              "ec2.stall=6:20", "file.open-fails=A", "file.read-fails=A"}),
      std::nullopt);
  ASSERT_EQ(m.ec1().faults().bad_reads.size(), 2u);
  EXPECT_EQ(m.ec1().faults().bad_reads[1].address, 0x11u);
  ASSERT_EQ(m.ec1().faults().stuck.size(), 2u);
  EXPECT_EQ(m.ec1().faults().stuck[1].mask, 0x80);
  // The stall's 10 ms reads back as 10'000 µs; the pair sets the stalls to different values to
  // show that one EC's stall does not overwrite the other's.
  EXPECT_EQ(m.ec1().faults().stall_us, 10'000u);
  EXPECT_EQ(m.ec2().faults().stall_us, 20'000u);
}

// "ec1.mute" is valid, so the error must quote the second string, the one refused.
TEST(EcsimFaults, ApplyingAListStopsAtAMalformedFault) {
  sim::Machine m;
  const auto error = ecsim::apply_faults(m, {"ec1.mute", "ec1.wobble"});
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("'ec1.wobble'"), std::string::npos) << *error;
}

// One machine setting taken from its option's text: what it reads back, or that it is refused.
struct SettingCase {
  const char* option;
  // Points at the parser under test, which takes the machine and the option's text and returns an
  // error, or nothing when it takes the value.
  std::optional<std::string> (*set)(sim::Machine&, const std::string&);
  std::string text;
  std::optional<uint64_t> expected;  // nothing: refused
};

// "--memory" reads the memory capacity and any other name reads the power delay in µs, which
// covers the two options the cases use.
uint64_t setting_of(sim::Machine& m, const std::string& option) {
  return option == "--memory" ? m.memory().capacity() : m.power().delay_us();
}

TEST(EcsimSettings, NumbersAreTakenOrRefusedNamingTheOption) {
  constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
  // "600" reads back as 600 × 1024, so memory is counted in units of 1024; 18014398509481983 is
  // (2^64 − 1) / 1024 rounded down and gives 2^64 − 1024, while one more gives exactly 2^64, which
  // wraps to 0 and is refused. The power delay is milliseconds times 1000 with 86400000 the
  // largest taken; 18446744073709551 × 1000 fits 64 bits but is over that limit, and
  // 18446744073709552 overflows.
  const std::vector<SettingCase> cases = {
      {"--memory", ecsim::set_memory, "0", 0},  // a machine with no memory left
      {"--memory", ecsim::set_memory, "600", 600 * 1024},
      {"--memory", ecsim::set_memory, "0x10", 16 * 1024},
      {"--memory", ecsim::set_memory, "18014398509481983", MAX / 1024 * 1024},
      {"--memory", ecsim::set_memory, "18014398509481984", std::nullopt},  // wrapped to 0
      {"--memory", ecsim::set_memory, "-1", std::nullopt},
      {"--memory", ecsim::set_memory, "", std::nullopt},
      {"--memory", ecsim::set_memory, "64k", std::nullopt},
      {"--power-delay-ms", ecsim::set_power_delay, "0", 0},
      {"--power-delay-ms", ecsim::set_power_delay, "86400000", 86'400'000'000},
      {"--power-delay-ms", ecsim::set_power_delay, "86400001", std::nullopt},
      {"--power-delay-ms", ecsim::set_power_delay, "18446744073709551", std::nullopt},
      {"--power-delay-ms", ecsim::set_power_delay, "18446744073709552", std::nullopt},
      {"--power-delay-ms", ecsim::set_power_delay, "-1", std::nullopt},
  };
  for (const SettingCase& c : cases) {
    sim::Machine m;
    // Read before the call so a refusal can be shown to leave the setting as it was.
    const uint64_t before = setting_of(m, c.option);
    const auto error = c.set(m, c.text);
    if (c.expected) {
      EXPECT_EQ(error, std::nullopt) << c.option << " " << c.text;
      EXPECT_EQ(setting_of(m, c.option), *c.expected) << c.option << " " << c.text;
    } else {
      ASSERT_TRUE(error.has_value()) << c.option << " " << c.text;
      // rfind at position 0 returns 0 only when the error begins with the option and its quoted
      // text.
      EXPECT_EQ(error->rfind(std::string(c.option) + " '" + c.text + "': ", 0), 0u) << *error;
      EXPECT_EQ(setting_of(m, c.option), before) << c.option << " " << c.text;
    }
  }
}

TEST(EcsimSettings, MakerIsAHexByteWithOrWithoutPrefix) {
  sim::Machine m;
  EXPECT_EQ(ecsim::set_maker(m, "0xEF"), std::nullopt);
  EXPECT_EQ(ecsim::set_maker(m, "EF"), std::nullopt);
  EXPECT_EQ(ecsim::set_maker(m, "0x1EF"), "--maker '0x1EF': expected a hex byte (EF or 0xEF)");
}

// One or two hex digits, in either case, after an optional 0x or 0X; "0x001" is refused though its
// value fits a byte, as are a bare prefix, a sign, a suffix and a leading space.
TEST(EcsimNumbers, HexBytesWithOrWithoutPrefix) {
  const std::vector<std::pair<std::string, std::optional<uint8_t>>> cases = {
      {"EF", 0xEF},
      {"0xEF", 0xEF},
      {"0Xef", 0xEF},
      {"c2", 0xC2},
      {"7", 0x07},
      {"0x0", 0x00},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"100", std::nullopt},
      {"0x1EF", std::nullopt},
      {"0x001", std::nullopt},
      {"G1", std::nullopt},
      {"-1", std::nullopt},
      {"EFh", std::nullopt},
      {"0x-1", std::nullopt},
      {" EF", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ecsim::parse_hex_byte(text), expected) << "'" << text << "'";
  }
}

// multiply gives nothing in place of a wrapped product: (MAX / 1000 + 1) × 1000 passes MAX, and
// 2^32 × 2^32 is exactly 2^64.
TEST(EcsimNumbers, ProductsPastSixtyFourBitsAreRefused) {
  constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(ecsim::multiply(0, MAX), 0u);
  EXPECT_EQ(ecsim::multiply(MAX, 1), MAX);
  EXPECT_EQ(ecsim::multiply(MAX / 1000, 1000), MAX / 1000 * 1000);
  EXPECT_EQ(ecsim::multiply(MAX / 1000 + 1, 1000), std::nullopt);
  EXPECT_EQ(ecsim::multiply(uint64_t{1} << 32, uint64_t{1} << 32), std::nullopt);
}

TEST(EcsimKeys, NamesAndCharactersBecomeScanCodes) {
  // "y" and "Y" give the same code, 0x15, and names such as enter, esc and space mix freely with
  // single characters in one comma-separated list.
  const auto keys = ecsim::parse_keys("y,Y,n,enter,esc,space,1,q");
  ASSERT_TRUE(keys.error.empty()) << keys.error;
  EXPECT_EQ(keys.scan_codes,
            (std::vector<uint8_t>{0x15, 0x15, 0x31, 0x1C, 0x01, 0x39, 0x02, 0x10}));
}

TEST(EcsimKeys, UnknownKeyIsNamed) {
  // An empty list, an empty item between two commas and the lone byte 0x80 are each refused.
  for (const char* list : {"y,maybe", "", "y,,n", "\x80"}) {
    const auto keys = ecsim::parse_keys(list);
    EXPECT_FALSE(keys.error.empty()) << list;
  }
  EXPECT_NE(ecsim::parse_keys("y,maybe").error.find("'maybe'"), std::string::npos);
}

TEST(EcsimNumbers, DecimalAndHexWithOverflowRefused) {
  EXPECT_EQ(ecsim::parse_number("42"), 42u);
  EXPECT_EQ(ecsim::parse_number("0x2A"), 42u);
  EXPECT_EQ(ecsim::parse_number("0XfF"), 255u);
  EXPECT_EQ(ecsim::parse_number("18446744073709551615"), std::numeric_limits<uint64_t>::max());
  // The decimal limit is 18446744073709551615; one more, seventeen hex digits, a trailing letter,
  // a sign or a bare prefix are refused.
  for (const char* bad : {"", "0x", "12a", "-1", "18446744073709551616", "0x1ffffffffffffffff"}) {
    EXPECT_EQ(ecsim::parse_number(bad), std::nullopt) << bad;
  }
}

TEST(EcsimCrc, MatchesTheZipCheckValue) {
  const std::string text = "123456789";
  // "123456789" gives 0xCBF43926, the standard CRC-32 check value, and empty input gives 0.
  EXPECT_EQ(ecsim::crc32(std::vector<uint8_t>(text.begin(), text.end())), 0xCBF43926u);
  EXPECT_EQ(ecsim::crc32({}), 0u);
}

}  // namespace
