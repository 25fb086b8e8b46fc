#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stream.h"
#include "model/bank_file_format.h"
#include "model/preset_format.h"

namespace kelvane {
namespace {

// A header followed by `extra` filler bytes, with the size field adjusted by sizeDelta.
std::vector<uint8_t> HeaderBytes(uint8_t version, int32_t presets, int extra, int sizeDelta) {
  TMemoryStream s;
  TBankHeader h;
  h.Version = version;
  h.PresetCount = presets;
  h.CurrentPreset = 3;
  h.FileSize = kBankHeaderSize + extra + sizeDelta;
  WriteBankHeader(s, h);
  for (int i = 0; i < extra; ++i) s.WriteUInt8(0);
  return s.Bytes();
}

std::string HeaderError(std::vector<uint8_t> bytes) {
  TMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  try {
    ReadBankHeader(s);
  } catch (const EReadPreset& e) {
    return e.what();
  }
  return "";
}

TEST(BankFileFormat, HeaderChecks) {
  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    std::string Reason;
  };
  std::vector<uint8_t> badTag = HeaderBytes(2, 0, 10, 0);
  badTag[1] = 'X';
  std::vector<uint8_t> shortHeader = HeaderBytes(2, 0, 0, 0);
  shortHeader.pop_back();
  const TCase cases[] = {
      {"valid", HeaderBytes(2, 0, 10, 0), ""},
      {"valid version 1", HeaderBytes(1, 0, 0, 0), ""},
      {"16 bytes only", shortHeader, kReasonUnsupported},
      {"empty", {}, kReasonUnsupported},
      {"wrong tag", badTag, kReasonUnsupported},
      {"version 3", HeaderBytes(3, 0, 10, 0), kReasonNewVersion},
      {"version 0", HeaderBytes(0, 0, 10, 0), kReasonUnsupported},
      {"size field one byte short", HeaderBytes(2, 0, 10, -1), kReasonCorrupted},
      {"size field one byte long", HeaderBytes(2, 0, 10, 1), kReasonCorrupted},
      {"negative preset count", HeaderBytes(2, -1, 10, 0), kReasonCorrupted},
      {"preset count larger than the file", HeaderBytes(2, 1000000, 10, 0), kReasonCorrupted},
  };
  for (const TCase& c : cases) EXPECT_EQ(HeaderError(c.Bytes), c.Reason) << c.What;
}

TEST(BankFileFormat, SampleEntryRoundTrip) {
  TSampleInfo info;
  info.Hash[0] = 0xAB;
  info.Hash[19] = 0x01;
  info.Name = StoredSampleName("/samples/piano.wav", info.Hash);
  info.Start = 12345678901;
  info.Length = 800;
  info.SampleRate = 48000;
  TMemoryStream s;
  WriteSampleEntry(s, info);
  EXPECT_EQ(s.Size(), 1 + static_cast<int64_t>(info.Name.size()) + 20 + 8 + 4 + 4);
  s.SetPosition(0);
  const TSampleInfo back = ReadSampleEntry(s);
  EXPECT_EQ(back.Name, "piano.wav?AB" + std::string(36, '0') + "01");
  EXPECT_EQ(back.Hash, info.Hash);
  EXPECT_EQ(back.Start, info.Start);
  EXPECT_EQ(back.Length, info.Length);
  EXPECT_EQ(back.SampleRate, info.SampleRate);
  // Cut short anywhere: a stream error, never a read past the end.
  for (int64_t cut = 0; cut < s.Size(); ++cut) {
    TMemoryStream part(s.Memory(), cut);
    EXPECT_THROW(ReadSampleEntry(part), EStreamError) << cut;
  }
}

TEST(BankFileFormat, DigestFromSampleName) {
  bool found = false;
  TSampleDigest d = DigestOfSampleName("a.wav?00FF10ab" + std::string(32, '0'), &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(d[0], 0x00);
  EXPECT_EQ(d[1], 0xFF);
  EXPECT_EQ(d[2], 0x10);
  EXPECT_EQ(d[3], 0xAB);
  // Pairs that are not hexadecimal, and missing digits, give 0.
  d = DigestOfSampleName("a.wav?ZZ12", &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[1], 0x12);
  EXPECT_EQ(d[2], 0);
  DigestOfSampleName("plain.wav", &found);
  EXPECT_FALSE(found);
  EXPECT_TRUE(IsStoredSampleName("x?1"));
  EXPECT_FALSE(IsStoredSampleName("x.wav"));
}

}  // namespace
}  // namespace kelvane
