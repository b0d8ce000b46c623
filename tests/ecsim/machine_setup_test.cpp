#include "apps/ecsim/machine_setup.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

TEST(EcsimFaults, EachSpecSetsItsKnob) {
  sim::Machine m;
  for (const char* fault :
       {"ec1.stall=100:2000", "ec2.stall=7:forever", "ec1.bad-read=0x10:0xA5:3",
        "ec2.bad-read=5:0:all", "ec1.stuck=0x200:0x81", "ec2.mute", "ec1.slow=40", "kbc.dead",
        "kbc.silent", "mem.fail=2", "file.open-fails=ROM.BIN", "file.read-fails=*",
        "file.create-fails=ECRom.tmp", "file.write-fails=ECRom.tmp:1000"}) {
    EXPECT_EQ(ecsim::apply_fault(m, fault), std::nullopt) << fault;
  }
  EXPECT_EQ(m.ec1().faults().stall_from_byte, 100u);
  EXPECT_EQ(m.ec1().faults().stall_us, 2'000'000u);
  EXPECT_EQ(m.ec2().faults().stall_us, std::numeric_limits<uint64_t>::max());
  ASSERT_EQ(m.ec1().faults().bad_reads.size(), 1u);
  EXPECT_EQ(m.ec1().faults().bad_reads[0].address, 0x10u);
  EXPECT_EQ(m.ec1().faults().bad_reads[0].value, 0xA5);
  EXPECT_EQ(m.ec1().faults().bad_reads[0].passes, 3u);
  EXPECT_EQ(m.ec2().faults().bad_reads[0].passes, std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(m.ec1().faults().stuck[0].mask, 0x81);
  EXPECT_TRUE(m.ec2().faults().mute);
  EXPECT_FALSE(m.ec1().faults().mute);
  EXPECT_EQ(m.ec1().faults().slow_us, 40u);
  EXPECT_TRUE(m.kbc().dead());
  EXPECT_TRUE(m.kbc().keyboard_silent());
  EXPECT_EQ(m.files().faults().open_fails, "ROM.BIN");
  EXPECT_EQ(m.files().faults().write_fails, "ECRom.tmp");
  EXPECT_EQ(m.files().faults().write_fails_after, 1000u);
}

TEST(EcsimFaults, MalformedSpecsAreRejectedNamingTheSpec) {
  const std::vector<std::string> bad = {
      "ec3.mute",
      "ec1",
      "ec1.mute=1",
      "ec1.slow",
      "ec1.stall=0:10",
      "ec1.stall=5",
      "ec1.stall=5:soon",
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
  };
  for (const std::string& fault : bad) {
    sim::Machine m;
    const auto error = ecsim::apply_fault(m, fault);
    ASSERT_TRUE(error.has_value()) << fault;
    EXPECT_NE(error->find("'" + fault + "'"), std::string::npos) << *error;
  }
}

TEST(EcsimKeys, NamesAndCharactersBecomeScanCodes) {
  const auto keys = ecsim::parse_keys("y,Y,n,enter,esc,space,1,q");
  ASSERT_TRUE(keys.error.empty()) << keys.error;
  EXPECT_EQ(keys.scan_codes,
            (std::vector<uint8_t>{0x15, 0x15, 0x31, 0x1C, 0x01, 0x39, 0x02, 0x10}));
}

TEST(EcsimKeys, UnknownKeyIsNamed) {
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
  for (const char* bad : {"", "0x", "12a", "-1", "18446744073709551616", "0x1ffffffffffffffff"}) {
    EXPECT_EQ(ecsim::parse_number(bad), std::nullopt) << bad;
  }
}

TEST(EcsimCrc, MatchesTheZipCheckValue) {
  const std::string text = "123456789";
  EXPECT_EQ(ecsim::crc32(std::vector<uint8_t>(text.begin(), text.end())), 0xCBF43926u);
  EXPECT_EQ(ecsim::crc32({}), 0u);
}

}  // namespace
