/*
 * Checks the counted-string primitives and the preset stream built on them. The first tests fix
 * the variable-length quantity bytes, round-trip 64-bit values and texts through a TMemoryStream,
 * and require damaged input to raise EStreamError. The PresetStream fixture then points the
 * folders at a temporary directory and saves a TParamList to bytes. It loads those bytes into a
 * second list and compares, pins the byte widths of a few stored rows, and ties the version byte
 * to the owning bank. Each kind of damage must abort the load with a single message naming the
 * file and the reason.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "core/stream.h"
#include "model/counted_string.h"

namespace kelvane {
namespace {

// Encodes one value into a fresh memory stream and returns exactly the bytes written.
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
  // The expected bytes put the most significant seven-bit group first, with the high bit set on
  // every byte but the last: 300 is 2·128 + 44, so 0x82 and then 0x2C (44). The last case is the
  // largest value four such groups can hold.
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
    // Each case is also decoded from its own bytes, so the writer and the reader are held to the
    // same table.
    TMemoryStream s(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()));
    EXPECT_EQ(ReadVarLength(s, 4), c.Value);
  }
}

TEST(CountedString, SixtyFourBitQuantitiesRoundTrip) {
  // These values need more than four groups; ten seven-bit groups cover 70 bits, enough for
  // ~uint64_t(0), and the read passes 10 where the length cases pass 4.
  for (uint64_t v : {uint64_t(1) << 35, ~uint64_t(0), uint64_t(123456789012345)}) {
    TMemoryStream s;
    WriteVarLength(s, v);
    // Rewinds so the read sees what was just written.
    s.SetPosition(0);
    EXPECT_EQ(ReadVarLength(s, 10), v);
  }
}

TEST(CountedString, TextsRoundTripIncludingUtf8) {
  // The texts are empty, ASCII, multi-byte UTF-8, and 300 bytes long, a length that needs two
  // groups according to the table above.
  for (const std::string& text : {std::string(), std::string("Pad"), std::string("Gl\xC3\xA4serner Klang \xE2\x99\xAB"),
                                 std::string(300, 'x')}) {
    TMemoryStream s;
    WriteCountedString(s, text);
    s.SetPosition(0);
    EXPECT_EQ(ReadCountedString(s), text);
    // A Remaining() of 0 shows that the read consumed the length prefix and every text byte, no
    // more.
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
    // Each damaged input must throw EStreamError; the size streamed into the failure message tells
    // which case failed.
    EXPECT_THROW(ReadCountedString(s), EStreamError) << bytes.size();
  }
}

}  // namespace
}  // namespace kelvane

// ---------------------------------------------------------------- the preset stream

#include <filesystem>

#include "core/folders.h"
#include "model/env_list.h"
#include "model/param_list.h"
#include "model/preset_format.h"
#include "model/preset_list.h"
#include "model/tuning_map.h"
#include "support/test_support.h"

namespace kelvane {
namespace {

class PresetStream : public ::testing::Test {
 protected:
  // Puts every folder under the temporary directory, with the trailing slash making the base a
  // path prefix, and creates Data and Banks before any test writes or loads.
  void SetUp() override {
    SetFoldersBase(fDir.Path().string() + "/");
    std::filesystem::create_directories(Folders().Data);
    std::filesystem::create_directories(Folders().Banks);
  }
  // Resets the base so later tests do not keep pointing at this test's directory.
  void TearDown() override { SetFoldersBase(""); }

  // Saves the whole parameter list and returns the stream bytes, the form every test compares.
  static std::vector<uint8_t> StreamOf(const TParamList& p) {
    TMemoryStream s;
    p.SaveToStream(s);
    return s.Bytes();
  }

  // A preset that differs from the defaults everywhere the stream reaches.
  static void MakeDistinct(TParamList& p) {
    p.SetPresetName("Gl\xC3\xA4serner Pad \xE2\x99\xAB");
    p.SetSampleName("pad.wav?00112233445566778899AABBCCDDEEFF001122");
    // Each stored row gets its minimum plus 0, 1 or 2 (row 4 gets Min() + 1), so neighbouring rows
    // hold different values.
    for (int i = 0; i < kStoredParamCount; ++i) p.GetItem(i).SetValue(p.GetItem(i).Min() + (i % 3));
    p.GetItem(piPan).SetValue(250);  // out of bounds stays as it is
    TEnvelope& env = p.EnvList().GetEnvelope(7);
    env.SetFlags(efUsed | efInfLoop);
    // n is a local copy of the node, so the change reaches the envelope only through SetNode.
    TEnvNode n = env.GetNode(1);
    n.Value = 0.33;
    env.SetNode(1, n);
    // Fills the tuning map from an ini section, giving note 60 a relative tune and a scale file
    // name to round-trip.
    TNtIniFile ini;
    ini.WriteString("TuningMap", "note 60", "6012.5");
    ini.WriteString("TuningMap", "FileName", "mine.scl");
    p.TuningMap().LoadFromIni(ini);
  }

  test::TempDir fDir;
  test::ScriptedUi fUi;
  TPresetList fBank{44100.0f, false};
};

TEST_F(PresetStream, RoundTripKeepsEverything) {
  // Both lists share the fixture bank, so both save with its version.
  TParamList a(&fBank, 44100.0f), b(&fBank, 44100.0f);
  MakeDistinct(a);
  const std::vector<uint8_t> bytes = StreamOf(a);
  // The first four bytes are the tag and the fifth is the version, 2 for this bank.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "\xA4KVP\x02");
  TMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  b.LoadFromStream(s, "x.kvp");
  EXPECT_TRUE(b.Valid());
  // The load must consume the whole stream.
  EXPECT_EQ(s.Remaining(), 0);
  EXPECT_EQ(b.PresetName(), a.PresetName());
  EXPECT_EQ(b.SampleName(), a.SampleName());
  EXPECT_EQ(b.GetItem(piPan).Value(), 250.0);
  EXPECT_EQ(b.EnvList().GetEnvelope(7).Flags(), efUsed | efInfLoop);
  EXPECT_EQ(b.EnvList().GetEnvelope(7).GetNode(1).Value, 0.33);
  EXPECT_EQ(b.TuningMap().GetRelativeTune(60), 6012.5);
  EXPECT_EQ(b.TuningMap().FileName(), "mine.scl");
  // Saving the loaded copy again must give identical bytes, which covers every field, including
  // those no getter above checks.
  EXPECT_EQ(StreamOf(b), bytes);
  // A clean round trip shows no message.
  EXPECT_TRUE(fUi->Messages().empty());
}

TEST_F(PresetStream, StoredWidthsAndRounding) {
  TParamList p(&fBank, 44100.0f);
  // An empty name takes one length byte of 0; with the sample name also empty, this accounts for
  // the 2 in the offset below.
  p.SetPresetName("");
  p.GetItem(piCoarsePitch).SetValue(-2.5);    // int32, ties to even: -2
  p.GetItem(piFinePitch).SetValue(3.5);       // 4
  p.GetItem(piDistortionType).SetValue(6.5);  // byte: 6
  p.GetItem(piFilter).SetValue(0.7);          // byte: 1
  const std::vector<uint8_t> bytes = StreamOf(p);
  // tag+version 5, two empty names 2, rows 0..15 doubles.
  size_t at = 5 + 2 + 16 * 8;
  // at = 5 + 2 + 128 = 135; row 16 is one byte and rows 17 and 18 four bytes each, so row 19 sits
  // at 135 + 9.
  EXPECT_EQ(bytes[at], 6);  // row 16, byte
  int32_t v;
  // memcpy takes the int32 out of the byte vector without an unaligned access, in host byte order.
  std::memcpy(&v, &bytes[at + 1], 4);
  EXPECT_EQ(v, -2);  // row 17
  std::memcpy(&v, &bytes[at + 5], 4);
  EXPECT_EQ(v, 4);  // row 18
  EXPECT_EQ(bytes[at + 9], 1);  // row 19
}

TEST_F(PresetStream, VersionFollowsTheBank) {
  TParamList p(&fBank, 44100.0f);
  // With the bank at version 1, the same list writes version byte 1.
  fBank.SetVersion(1);
  EXPECT_EQ(StreamOf(p)[4], 1);
  // A list with no bank writes version 2.
  TParamList loose(nullptr, 44100.0f);
  EXPECT_EQ(StreamOf(loose)[4], 2);
}

TEST_F(PresetStream, DamagedStreamsGiveTheirReasonOnce) {
  TParamList good(&fBank, 44100.0f);
  MakeDistinct(good);
  const std::vector<uint8_t> valid = StreamOf(good);
  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    std::string Reason;
  };
  // Copies the valid stream and overwrites one byte, so each case differs from a loadable stream
  // in that byte alone.
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = valid;
    b[at] = value;
    return b;
  };
  // A stream cut to four bytes or carrying a wrong tag byte is unsupported; version 3 is reported
  // as newer, and version 0 as unsupported.
  std::vector<TCase> cases = {
      {"4 bytes only", std::vector<uint8_t>(valid.begin(), valid.begin() + 4), "The file is an unsupported format."},
      {"wrong tag", with(3, 'X'), "The file is an unsupported format."},
      {"version 3", with(4, 3), "The file is a new version of Kelvane."},
      {"version 0", with(4, 0), "The file is an unsupported format."},
  };
  std::vector<uint8_t> huge = valid;
  // Byte 5 is where the preset name's length starts; these four bytes are the largest four-group
  // length, far more than the stream holds.
  huge[5] = huge[6] = huge[7] = 0xFF;
  huge[8] = 0x7F;
  cases.push_back({"name longer than the stream", huge, "Error reading file."});
  // A cut at 5 leaves only tag and version, one at 6 stops inside the preset name, 40 and 200 stop
  // further in, and the last stops 1100 bytes short of the end; every cut must fail as a read
  // error.
  for (size_t cut : {size_t(5), size_t(6), size_t(40), size_t(200), valid.size() - 1100})
    cases.push_back({"cut short", std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<long>(cut)),
                     "Error reading file."});
  for (const TCase& c : cases) {
    // Clears the scripted messages so the count below sees only this case.
    fUi->Clear();
    TParamList p(&fBank, 44100.0f);
    TMemoryStream s(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()));
    // Each case throws EAbort, leaves the list invalid, and reports exactly once, with the file
    // name and then the reason on a second line.
    EXPECT_THROW(p.LoadFromStream(s, "bad.kvp"), EAbort) << c.What;
    EXPECT_FALSE(p.Valid()) << c.What;
    const auto messages = fUi->Messages();
    ASSERT_EQ(messages.size(), 1u) << c.What;
    EXPECT_EQ(messages[0].Text,
              "An error occured while loading the Kelvane bank/preset file \"bad.kvp\".\r\n" + c.Reason)
        << c.What;
    EXPECT_EQ(messages[0].Caption, "Kelvane");
  }
}

TEST_F(PresetStream, VersionOneChecksTheSampleFileVersionTwoDoesNot) {
  TParamList p(&fBank, 44100.0f);
  // A sample name with no file in the Data folder.
  p.SetSampleName("missing.wav");
  fBank.SetVersion(1);
  // The same list is saved under bank version 1 and then version 2.
  std::vector<uint8_t> v1 = StreamOf(p);
  fBank.SetVersion(2);
  std::vector<uint8_t> v2 = StreamOf(p);

  TParamList q(&fBank, 44100.0f);
  TMemoryStream s2(v2.data(), static_cast<int64_t>(v2.size()));
  // The version 2 stream loads even though the sample file is missing, and it shows nothing.
  q.LoadFromStream(s2, "v2.kvp");
  EXPECT_TRUE(q.Valid());
  EXPECT_TRUE(fUi->Messages().empty());

  TMemoryStream s1(v1.data(), static_cast<int64_t>(v1.size()));
  // The version 1 stream looks for the sample in the Data folder, so the load aborts with one
  // error-icon message that names the full path.
  EXPECT_THROW(q.LoadFromStream(s1, "v1.kvp"), EAbort);
  EXPECT_FALSE(q.Valid());
  const auto messages = fUi->Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text, "The sample file \"" + Folders().Data + "missing.wav\" not found!");
  EXPECT_EQ(messages[0].Icon, TMsgIcon::miError);

  // With the file present the version-1 stream loads.
  test::WriteFileBytes(Folders().Data + "missing.wav", "x");
  TMemoryStream again(v1.data(), static_cast<int64_t>(v1.size()));
  // The same list, after a failed load, becomes valid again once a load succeeds.
  q.LoadFromStream(again, "v1.kvp");
  EXPECT_TRUE(q.Valid());
}

}  // namespace
}  // namespace kelvane
