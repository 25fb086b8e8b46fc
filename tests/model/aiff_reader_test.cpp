/*
 * Tests the AIFF and AIFC reader on files written by sox or libsndfile, each decoded by libsndfile
 * as the oracle the reader's frames, channels, rate and values must match exactly. Hand-built
 * files from MakeAiff reach the corners the tools do not write: rate rounding, 12-bit and
 * little-endian sample layouts, a frame count that disagrees with the sound data, and a missing
 * sound chunk. A file truncated mid-frame must deliver the whole frames before the cut.
 * Unsupported or broken inputs must leave the reader invalid, fire no file events and raise
 * exactly one error message, which ScriptedUi captures in place of a dialog.
 */
#include "model/aiff_reader.h"

#include <gtest/gtest.h>

#include "core/user_interface.h"
#include "sample_file_oracle.h"
#include "support/test_support.h"

namespace kelvane::test {
namespace {

// One generated file per case; the label also names the test.
struct TToolCase {
  const char* Label;
  const char* SoxOptions;  // sox writes the file when set
  int SndfileFormat;       // otherwise libsndfile does
  int Channels;
  const char* Compression;  // the AIFC compression type the file must carry ("" for plain AIFF)
};

// Parameterised over TToolCase so each format is its own test.
class AiffToolFile : public ::testing::TestWithParam<TToolCase> {};

TEST_P(AiffToolFile, DecodesEveryValueAsLibsndfileDoes) {
  const TToolCase& c = GetParam();
  ScriptedUi ui;
  TempDir dir;
  const std::string path = dir.File("sample.aiff");
  // A case with sox options is written by sox; any other case is written by libsndfile from a
  // 3001-frame test signal at 48000 Hz.
  if (c.SoxOptions)
    ASSERT_TRUE(SoxSignal(std::string(c.SoxOptions) + " -c " + std::to_string(c.Channels), path));
  else
    ASSERT_TRUE(WriteWithSndfile(path, c.SndfileFormat, c.Channels, 48000, TestSignal(3001, c.Channels)));
  const TDecodedFile oracle = DecodeWithSndfile(path);
  ASSERT_TRUE(oracle.Ok);
  // Requiring more than 1000 frames keeps the value comparison from passing on a nearly empty
  // file.
  ASSERT_GT(oracle.Frames, 1000);

  TAIFFReader reader;
  const TReaderEvents e = ReadFile(path, reader);
  // A zero compression ID is compared as the empty text given for plain AIFF cases; otherwise its
  // four characters must match, including their case.
  EXPECT_EQ(reader.CompressionID().IsZero() ? std::string() : reader.CompressionID().ToString(), c.Compression);
  EXPECT_TRUE(reader.Valid());
  EXPECT_TRUE(e.OrderOk);
  EXPECT_EQ(e.NewFileCount, 1);
  EXPECT_EQ(e.EndCount, 1);
  EXPECT_EQ(e.Frames, oracle.Frames);
  EXPECT_EQ(e.Channels, oracle.Channels);
  EXPECT_EQ(e.Rate, oracle.SampleRate);
  // Every decoded value must equal libsndfile's, so the expected result is no differing index
  // (-1).
  EXPECT_EQ(FirstDifference(e.Values, oracle.Values), -1);
  // A supported file must be read without any message to the user.
  EXPECT_TRUE(ui->Messages().empty());
}

// The cases cover signed 8, 16, 24 and 32-bit plain AIFF, four channels, AIFC with NONE and 32-bit
// float from sox (tagged fl32), and from libsndfile the little-endian sowt type and float tagged
// FL32.
INSTANTIATE_TEST_SUITE_P(
    Formats, AiffToolFile,
    ::testing::Values(
        TToolCase{"sox_s8_mono", "-t aiff -b 8 -e signed-integer", 0, 1, ""},
        TToolCase{"sox_s16_stereo", "-t aiff -b 16 -e signed-integer", 0, 2, ""},
        TToolCase{"sox_s24_stereo", "-t aiff -b 24 -e signed-integer", 0, 2, ""},
        TToolCase{"sox_s32_mono", "-t aiff -b 32 -e signed-integer", 0, 1, ""},
        TToolCase{"sox_s16_four_channels", "-t aiff -b 16 -e signed-integer", 0, 4, ""},
        TToolCase{"sox_aifc_none_s16", "-t aifc -b 16 -e signed-integer", 0, 2, "NONE"},
        TToolCase{"sox_aifc_fl32_stereo", "-t aifc -b 32 -e floating-point", 0, 2, "fl32"},
        TToolCase{"sndfile_s8_stereo", nullptr, SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 2, ""},
        TToolCase{"sndfile_s16_mono", nullptr, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, ""},
        TToolCase{"sndfile_s24_stereo", nullptr, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, ""},
        TToolCase{"sndfile_s32_stereo", nullptr, SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 2, ""},
        TToolCase{"sndfile_sowt_s16_stereo", nullptr, SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 2, "sowt"},
        TToolCase{"sndfile_fl32_mono", nullptr, SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 1, "FL32"},
        TToolCase{"sndfile_fl32_stereo", nullptr, SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, "FL32"}),
    [](const auto& info) { return std::string(info.param.Label); });

// 80-bit extended rate bytes.
std::string Extended(double rate) {
  // Builds only the positive layout: the sign bit is never set.
  std::string s;
  // Zero gets ten zero bytes, since frexp gives it a zero mantissa that the
  // exponent-and-leading-one form below cannot express.
  if (rate == 0) return std::string(10, '\0');
  int exponent = 0;
  const double mantissa = std::frexp(rate, &exponent);  // rate = mantissa * 2^exponent, 0.5 <= mantissa < 1
  // The extended format keeps the mantissa in [1, 2), one exponent step below frexp's [0.5, 1),
  // hence exponent - 1 plus the 16383 bias; for 1.0, frexp gives 0.5 and 1, so the field is 16383.
  PutBE(s, static_cast<uint64_t>(exponent - 1 + 16383), 2);
  // Scaling by 2^64 puts the mantissa's leading one in bit 63, the explicit integer bit: 0.5
  // becomes 2^63. Since the mantissa is below one, the result always fits in 64 bits.
  PutBE(s, static_cast<uint64_t>(std::ldexp(mantissa, 64)), 8);
  return s;
}

// An AIFF (or AIFC) file built by hand; the "COMM" chunk comes before "SSND"
// unless commAfter is set.
std::string MakeAiff(int16_t channels, int32_t frames, int16_t bits, double rate, const std::string& data,
                     const char* compression = nullptr, bool commAfter = false) {
  // The plain COMM body is 18 bytes: channels 2, frames 4, bits 2 and the 10-byte rate; AIFC adds
  // the four-character type and an empty two-byte name.
  std::string comm = "COMM";
  PutBE(comm, compression ? 18 + 4 + 2 : 18, 4);
  PutBE(comm, static_cast<uint16_t>(channels), 2);
  PutBE(comm, static_cast<uint32_t>(frames), 4);
  PutBE(comm, static_cast<uint16_t>(bits), 2);
  comm += Extended(rate);
  if (compression) {
    // Exactly four characters of the type are taken, whatever the text holds.
    comm += std::string(compression, 4);
    comm += std::string("\x00\x00", 2);
  }
  std::string ssnd = "SSND";
  // The SSND size counts the data plus the 8 bytes of offset and block-size fields, both written
  // as zero on the next line.
  PutBE(ssnd, data.size() + 8, 4);
  PutBE(ssnd, 0, 8);
  ssnd += data;
  // Chunks are padded to even length; the pad byte is not counted in the chunk size.
  if (data.size() & 1) ssnd.push_back('\0');
  std::string s = "FORM";
  // A placeholder size, filled in once the whole file exists.
  PutBE(s, 0, 4);
  s += compression ? "AIFC" : "AIFF";
  s += commAfter ? ssnd + comm : comm + ssnd;
  // The FORM size counts everything after its own id and size field, hence the total minus 8.
  SetBE(s, 4, s.size() - 8, 4);
  return s;
}

// Checks the decoder against a fixed 44100 encoding, against round trips through Extended that
// include a fractional rate and rates below one, and against the 44100 pattern with only its first
// byte changed, which must read as -44100.
TEST(AiffReader, ExtendedRateFollowsTheStandardLayout) {
  const uint8_t b44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ExtendedToDouble(b44100), 44100.0);
  for (double rate : {8000.0, 22050.0, 44100.5, 48000.0, 96000.0, 0.25, 1.0})
    EXPECT_EQ(ExtendedToDouble(reinterpret_cast<const uint8_t*>(Extended(rate).data())), rate) << rate;
  const std::string minus = std::string("\xC0\x0E\xAC\x44", 4) + std::string(6, '\0');
  EXPECT_EQ(ExtendedToDouble(reinterpret_cast<const uint8_t*>(minus.data())), -44100.0);
}

// Fractional rates are rounded half to even: 44100.5 gives 44100, 44101.5 gives 44102, and
// 44100.49 gives 44100; both the event and SampleRate() must agree.
TEST(AiffReader, RateIsRoundedHalfToEven) {
  ScriptedUi ui;
  for (auto [rate, rounded] : {std::pair{44100.5, 44100}, {44101.5, 44102}, {44100.49, 44100}, {22050.0, 22050}}) {
    TAIFFReader reader;
    TReaderEvents e;
    Connect(reader, e);
    const std::string file = MakeAiff(1, 2, 16, rate, std::string(4, '\x10'));
    // The file is read from memory through the event hooks attached by Connect rather than from
    // disk.
    reader.LoadFromStream(std::make_unique<TMemoryStream>(file.data(), static_cast<int64_t>(file.size())), "x");
    EXPECT_EQ(e.Rate, rounded) << rate;
    EXPECT_EQ(reader.SampleRate(), rounded);
  }
}

// 12-bit samples sit in the top of 16-bit words and scale by 32768 like 16-bit ones, as the
// expected 32752/32768 and -1.0 show, while the reported depth stays 12.
TEST(AiffReader, TwelveBitSamplesAreLeftJustified) {
  ScriptedUi ui;
  bool valid = false;
  const TReaderEvents e = ReadBytes<TAIFFReader>(MakeAiff(1, 2, 12, 44100, std::string("\x7F\xF0\x80\x00", 4)), &valid);
  EXPECT_TRUE(valid);
  EXPECT_EQ(e.Bits, 12);
  EXPECT_EQ(e.Values, (std::vector<float>{32752.0f / 32768.0f, -1.0f}));
}

// For each depth the sowt data is little-endian and scales by 2^(bits-1), so the most negative 16
// and 24-bit values read as exactly -1.0.
TEST(AiffReader, SowtIsLittleEndian) {
  ScriptedUi ui;
  struct {
    int16_t Bits;
    std::string Data;
    std::vector<float> Values;
  } cases[] = {
      {8, std::string("\x40\xC0", 2), {0.5f, -0.5f}},
      {16, std::string("\x00\x40\x00\x80", 4), {0.5f, -1.0f}},
      {24, std::string("\xFF\xFF\x7F\x00\x00\x80", 6), {static_cast<float>(8388607.0 / 8388608.0), -1.0f}},
      {32, std::string("\x00\x00\x00\x40\x01\x00\x00\x80", 8),
       {0.5f, static_cast<float>(-2147483647.0 / 2147483648.0)}},
  };
  for (const auto& c : cases) {
    // Starting from false means a true result can only come from the reader.
    bool valid = false;
    const TReaderEvents e = ReadBytes<TAIFFReader>(MakeAiff(1, 2, c.Bits, 44100, c.Data, "sowt"), &valid);
    EXPECT_TRUE(valid) << c.Bits;
    EXPECT_EQ(e.Values, c.Values) << c.Bits;
  }
  // libsndfile's own little-endian 24-bit type is not one of ours.
  bool valid = true;
  // Starting from true here means a false result can only come from the reader rejecting the file.
  ReadBytes<TAIFFReader>(MakeAiff(1, 2, 24, 44100, std::string(6, '\x01'), "42ni"), &valid);
  EXPECT_FALSE(valid);
}

// Both types are matched in either letter case: fl32 holds one 32-bit float frame, none one 16-bit
// frame, and each must read as 0.5.
TEST(AiffReader, Fl32AndNoneAreRecognisedInEitherCase) {
  ScriptedUi ui;
  for (const char* type : {"fl32", "FL32"}) {
    bool valid = false;
    const TReaderEvents e = ReadBytes<TAIFFReader>(MakeAiff(1, 1, 32, 44100, std::string("\x3F\x00\x00\x00", 4), type), &valid);
    EXPECT_TRUE(valid) << type;
    EXPECT_EQ(e.Values, (std::vector<float>{0.5f})) << type;
  }
  for (const char* type : {"none", "NONE"}) {
    bool valid = false;
    const TReaderEvents e = ReadBytes<TAIFFReader>(MakeAiff(1, 1, 16, 44100, std::string("\x40\x00", 2), type), &valid);
    EXPECT_TRUE(valid) << type;
    EXPECT_EQ(e.Values, (std::vector<float>{0.5f})) << type;
  }
}

TEST(AiffReader, SoundDataCorrectsTheFrameCount) {
  ScriptedUi ui;
  // COMM first announces 1000 frames of stereo 16-bit; SSND holds 10.
  bool valid = false;
  // 40 bytes of stereo 16-bit data hold 40 / (2 * 2) = 10 frames, so the announced 1000 must drop
  // to 10 frames and 20 values.
  TReaderEvents e = ReadBytes<TAIFFReader>(MakeAiff(2, 1000, 16, 44100, std::string(40, '\x01')), &valid);
  EXPECT_TRUE(valid);
  EXPECT_EQ(e.Frames, 10);
  EXPECT_EQ(e.Values.size(), 20u);
  // COMM after SSND is not corrected, but no more frames are announced than
  // the file holds.
  e = ReadBytes<TAIFFReader>(MakeAiff(2, 0x7FFFFFFF, 16, 44100, std::string(40, '\x01'), nullptr, true), &valid);
  EXPECT_TRUE(valid);
  EXPECT_LE(e.Frames, 40);
  EXPECT_EQ(e.Values.size(), static_cast<size_t>(e.Frames) * 2);
  // Without SSND there is nothing to read.
  std::string noData = MakeAiff(1, 500, 16, 44100, "");
  // The file is cut where SSND starts and the FORM size rewritten so that the header matches the
  // shorter file.
  noData.resize(FindChunk(noData, "SSND", true));
  SetBE(noData, 4, noData.size() - 8, 4);
  e = ReadBytes<TAIFFReader>(noData, &valid);
  // Only the lack of frames and values is checked here, not validity.
  EXPECT_EQ(e.Frames, 0);
  EXPECT_TRUE(e.Values.empty());
}

TEST(AiffReader, TruncatedFileDeliversTheFramesPresent) {
  ScriptedUi ui;
  TempDir dir;
  const std::string full = dir.File("full.aiff");
  ASSERT_TRUE(SoxSignal("-t aiff -b 24 -e signed-integer -c 2", full));
  const TDecodedFile whole = DecodeWithSndfile(full);
  std::string bytes = ReadFileBytes(full);
  const size_t ssnd = FindChunk(bytes, "SSND", true);
  ASSERT_NE(ssnd, std::string::npos);
  // The cut keeps the chunk's 8-byte header, 8 bytes of offset and block size, 700 whole frames of
  // 6 bytes (24-bit stereo) and 4 bytes of a partial frame, which must be dropped.
  bytes.resize(ssnd + 16 + 700 * 6 + 4);
  const std::string cut = dir.File("cut.aiff");
  WriteFileBytes(cut, bytes);

  TAIFFReader reader;
  const TReaderEvents e = ReadFile(cut, reader);
  EXPECT_TRUE(reader.Valid());
  EXPECT_EQ(e.Frames, 700);
  ASSERT_EQ(e.Values.size(), 1400u);
  // The 1400 values read must equal the first 1400 of the untruncated decode.
  EXPECT_EQ(FirstDifference(e.Values, std::vector<float>(whole.Values.begin(), whole.Values.begin() + 1400)), -1);
  EXPECT_TRUE(ui->Messages().empty());
}

// A case is written by libsndfile when its format is non-zero, otherwise by its Make function.
struct TUnsupportedCase {
  const char* Label;
  int SndfileFormat;  // libsndfile writes the file when set
  std::string (*Make)();
};

// Each builder breaks one rule of an otherwise well-formed file: an unknown compression type, zero
// channels, 20 or 4 bits, 12 bits with sowt, or a zero rate.
std::string UnknownCompression() { return MakeAiff(1, 10, 16, 44100, std::string(20, '\x01'), "ABCD"); }
std::string NoChannels() { return MakeAiff(0, 10, 16, 44100, std::string(20, '\x01')); }
std::string TwentyBits() { return MakeAiff(1, 10, 20, 44100, std::string(30, '\x01')); }
std::string FourBits() { return MakeAiff(1, 10, 4, 44100, std::string(10, '\x01')); }
std::string SowtTwelveBits() { return MakeAiff(1, 10, 12, 44100, std::string(20, '\x01'), "sowt"); }
std::string ZeroRate() { return MakeAiff(1, 10, 16, 0, std::string(20, '\x01')); }
// COMM is placed last and cut off, while the FORM size still counts it.
std::string NoComm() {
  std::string s = MakeAiff(1, 10, 16, 44100, std::string(20, '\x01'), nullptr, true);
  s.resize(FindChunk(s, "COMM", true));
  return s;
}
// Only the four-byte FORM id, with no size or form type.
std::string Garbage() { return "FORM"; }

class AiffUnsupported : public ::testing::TestWithParam<TUnsupportedCase> {};

// Every case must leave the reader invalid with no file or end events and no values, and raise
// exactly one message with the fixed text and caption.
TEST_P(AiffUnsupported, WarnsOnceAndDeliversNothing) {
  const TUnsupportedCase& c = GetParam();
  ScriptedUi ui;
  TempDir dir;
  const std::string path = dir.File("odd.aif");
  if (c.SndfileFormat)
    ASSERT_TRUE(WriteWithSndfile(path, c.SndfileFormat, 1, 44100, TestSignal(500, 1)));
  else
    WriteFileBytes(path, c.Make());
  TAIFFReader reader;
  const TReaderEvents e = ReadFile(path, reader);
  EXPECT_FALSE(reader.Valid());
  EXPECT_EQ(e.NewFileCount, 0);
  EXPECT_TRUE(e.Values.empty());
  EXPECT_EQ(e.EndCount, 0);
  const auto messages = ui->Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text, "Can't open file \"" + path + "\".\r\nThe selected file is an unsupported format.");
  EXPECT_EQ(messages[0].Caption, "Kelvane - Error");
}

// The libsndfile cases cover u-law, a-law, IMA ADPCM and little-endian 24-bit AIFF.
INSTANTIATE_TEST_SUITE_P(Cases, AiffUnsupported,
                         ::testing::Values(TUnsupportedCase{"sndfile_ulaw", SF_FORMAT_AIFF | SF_FORMAT_ULAW, nullptr},
                                           TUnsupportedCase{"sndfile_alaw", SF_FORMAT_AIFF | SF_FORMAT_ALAW, nullptr},
                                           TUnsupportedCase{"sndfile_ima_adpcm", SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM, nullptr},
                                           TUnsupportedCase{"sndfile_le_24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE, nullptr},
                                           TUnsupportedCase{"unknown_compression", 0, UnknownCompression},
                                           TUnsupportedCase{"no_channels", 0, NoChannels},
                                           TUnsupportedCase{"twenty_bits", 0, TwentyBits},
                                           TUnsupportedCase{"four_bits", 0, FourBits},
                                           TUnsupportedCase{"sowt_twelve_bits", 0, SowtTwelveBits},
                                           TUnsupportedCase{"zero_rate", 0, ZeroRate},
                                           TUnsupportedCase{"no_comm", 0, NoComm},
                                           TUnsupportedCase{"garbage", 0, Garbage}),
                         [](const auto& info) { return std::string(info.param.Label); });

}  // namespace
}  // namespace kelvane::test
