#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stream.h"
#include "model/counted_string.h"

namespace kelvane {
namespace {

std::vector<uint8_t> Encoded(uint64_t value) {
  TMemoryStream s;
  WriteVarLength(s, value);
  return s.Bytes();
}

TEST(CountedString, VariableLengthEncodings) {
  struct TCase {
    uint64_t Value;
    std::vector<uint8_t> Bytes;
  };
  const TCase cases[] = {
      {0, {0x00}},
      {0x7F, {0x7F}},
      {128, {0x81, 0x00}},
      {300, {0x82, 0x2C}},
      {0x3FFF, {0xFF, 0x7F}},
      {0x4000, {0x81, 0x80, 0x00}},
      {kMaxCountedLength, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Encoded(c.Value), c.Bytes) << c.Value;
    TMemoryStream s(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()));
    EXPECT_EQ(ReadVarLength(s, 4), c.Value);
  }
}

TEST(CountedString, SixtyFourBitQuantitiesRoundTrip) {
  for (uint64_t v : {uint64_t(1) << 35, ~uint64_t(0), uint64_t(123456789012345)}) {
    TMemoryStream s;
    WriteVarLength(s, v);
    s.SetPosition(0);
    EXPECT_EQ(ReadVarLength(s, 10), v);
  }
}

TEST(CountedString, TextsRoundTripIncludingUtf8) {
  for (const std::string& text : {std::string(), std::string("Pad"), std::string("Gl\xC3\xA4serner Klang \xE2\x99\xAB"),
                                 std::string(300, 'x')}) {
    TMemoryStream s;
    WriteCountedString(s, text);
    s.SetPosition(0);
    EXPECT_EQ(ReadCountedString(s), text);
    EXPECT_EQ(s.Remaining(), 0);
  }
}

TEST(CountedString, DamagedInputIsRefusedWithoutReadingPastTheEnd) {
  const std::vector<std::vector<uint8_t>> cases = {
      {},                              // nothing at all
      {0x81},                          // quantity cut short
      {0x05, 'a', 'b'},                // fewer bytes than counted
      {0xFF, 0xFF, 0xFF, 0x7F},        // a huge length with nothing behind it
      {0x80, 0x80, 0x80, 0x80, 0x01},  // more than four groups
  };
  for (const auto& bytes : cases) {
    TMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_THROW(ReadCountedString(s), EStreamError) << bytes.size();
  }
}

}  // namespace
}  // namespace kelvane
