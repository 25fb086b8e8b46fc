/*
 * Each test builds or obtains a WAV file, feeds it to TWAVReader through the ReadFile or ReadBytes
 * helpers, and checks the recorded events (new-file and end counts, frames, channels, rate,
 * values) against expected numbers or against a libsndfile decode of the same file. MakeWav writes
 * a minimal RIFF file by hand, so tests can place extra chunks, odd sizes or bad header fields
 * exactly. The parameterised suites cover files written by sox or libsndfile that must decode
 * exactly as libsndfile does, and files the reader must reject with exactly one UI warning and no
 * events. The other tests cover loops, truncation, chunk order and reuse of one reader.
 */
#include "model/wav_reader.h"

#include <gtest/gtest.h>

#include "core/user_interface.h"
#include "sample_file_oracle.h"
#include "support/test_support.h"

namespace kelvane::test {
namespace {

// One writer case: a non-null SoxOptions selects sox, otherwise SndfileFormat is used, and
// Channels applies to both.
struct TToolCase {
  const char* Label;
  const char* SoxOptions;  // sox writes the file when set
  int SndfileFormat;       // otherwise libsndfile does
  int Channels;
};

class WavToolFile : public ::testing::TestWithParam<TToolCase> {};

// libsndfile's decode of the very same file is the reference, so the test needs no hand-written
// expected values for each format.
TEST_P(WavToolFile, DecodesEveryValueAsLibsndfileDoes) {
  const TToolCase& c = GetParam();
  ScriptedUi ui;
  TempDir dir;
  const std::string path = dir.File("sample.wav");
  if (c.SoxOptions)
    ASSERT_TRUE(SoxSignal(std::string(c.SoxOptions) + " -c " + std::to_string(c.Channels), path));
  else
    ASSERT_TRUE(WriteWithSndfile(path, c.SndfileFormat, c.Channels, 48000, TestSignal(3001, c.Channels)));
  const TDecodedFile oracle = DecodeWithSndfile(path);
  ASSERT_TRUE(oracle.Ok);
  // A decode of only a few frames would make the value comparison below nearly empty, so at least
  // 1000 frames are required first.
  ASSERT_GT(oracle.Frames, 1000);

  TWAVReader reader;
  const TReaderEvents e = ReadFile(path, reader);
  EXPECT_TRUE(reader.Valid());
  EXPECT_TRUE(e.OrderOk);
  EXPECT_EQ(e.NewFileCount, 1);
  EXPECT_EQ(e.EndCount, 1);
  EXPECT_EQ(e.Frames, oracle.Frames);
  EXPECT_EQ(e.Channels, oracle.Channels);
  EXPECT_EQ(e.Rate, oracle.SampleRate);
  // FirstDifference returns -1 when every value matches, otherwise the first index where they
  // differ.
  EXPECT_EQ(FirstDifference(e.Values, oracle.Values), -1);
  // Reading a supported file must not show the user any message.
  EXPECT_TRUE(ui->Messages().empty());
}

// The final lambda turns each Label into the test's name suffix.
INSTANTIATE_TEST_SUITE_P(
    Formats, WavToolFile,
    ::testing::Values(TToolCase{"sox_u8_mono", "-t wavpcm -b 8 -e unsigned-integer", 0, 1},
                      TToolCase{"sox_u8_stereo", "-t wavpcm -b 8 -e unsigned-integer", 0, 2},
                      TToolCase{"sox_s16_mono", "-t wavpcm -b 16 -e signed-integer", 0, 1},
                      TToolCase{"sox_s16_stereo", "-t wavpcm -b 16 -e signed-integer", 0, 2},
                      TToolCase{"sox_s24_stereo", "-t wavpcm -b 24 -e signed-integer", 0, 2},
                      TToolCase{"sox_s32_mono", "-t wavpcm -b 32 -e signed-integer", 0, 1},
                      TToolCase{"sox_f32_stereo", "-t wavpcm -b 32 -e floating-point", 0, 2},
                      TToolCase{"sox_s16_four_channels", "-t wavpcm -b 16 -e signed-integer", 0, 4},
                      TToolCase{"sndfile_u8_mono", nullptr, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1},
                      TToolCase{"sndfile_s16_stereo", nullptr, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
                      TToolCase{"sndfile_s24_mono", nullptr, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1},
                      TToolCase{"sndfile_s32_stereo", nullptr, SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2},
                      TToolCase{"sndfile_f32_mono", nullptr, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1},
                      TToolCase{"sndfile_f32_stereo", nullptr, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2}),
    [](const auto& info) { return std::string(info.param.Label); });

// A WAV file built by hand: "fmt " (16 bytes), the extra chunks, then "data".
std::string MakeWav(uint16_t tag, uint16_t channels, int32_t rate, uint16_t bits, uint16_t blockAlign,
                    const std::string& data, const std::string& chunksBeforeData = "") {
  // The RIFF size is written as 0 here and patched at the end, once the total length is known.
  std::string s = "RIFF";
  PutLE(s, 0, 4);
  s += "WAVEfmt ";
  PutLE(s, 16, 4);
  PutLE(s, tag, 2);
  PutLE(s, channels, 2);
  PutLE(s, static_cast<uint32_t>(rate), 4);
  // The byte rate field is rate times blockAlign, e.g. 44100 * 2 = 88200 for 16-bit mono.
  PutLE(s, static_cast<uint32_t>(rate) * blockAlign, 4);
  PutLE(s, blockAlign, 2);
  PutLE(s, bits, 2);
  s += chunksBeforeData;
  s += "data";
  PutLE(s, data.size(), 4);
  s += data;
  // RIFF chunks are padded to an even length, so an odd data size gets one zero byte that the data
  // size field does not count.
  if (data.size() & 1) s.push_back('\0');
  // The RIFF size covers everything after the 8-byte "RIFF"+size header.
  SetLE(s, 4, s.size() - 8, 4);
  return s;
}

TEST(WavReader, ScalesTheExtremeValues) {
  ScriptedUi ui;
  bool valid = false;
  // For 8-bit files the byte 0x80 is the midpoint and the scale is 1/128, so the top byte 255
  // gives 127/128 = 0.9921875 and the lowest byte gives exactly -1.
  TReaderEvents e8 = ReadBytes<TWAVReader>(MakeWav(1, 1, 44100, 8, 1, std::string("\x80\x00\xFF", 3)), &valid);
  EXPECT_TRUE(valid);
  EXPECT_EQ(e8.Values, (std::vector<float>{0.0f, -1.0f, 0.9921875f}));

  TReaderEvents e24 =
      ReadBytes<TWAVReader>(MakeWav(1, 1, 44100, 24, 3, std::string("\xFF\xFF\x7F\x00\x00\x80", 6)), &valid);
  EXPECT_TRUE(valid);
  // 24-bit values scale by 1/2^23, so the largest positive value gives 8388607/8388608, just under
  // 1, and the most negative gives -1.
  EXPECT_EQ(e24.Values, (std::vector<float>{static_cast<float>(8388607.0 / 8388608.0), -1.0f}));
  EXPECT_EQ(e24.Bits, 24);
}

// The reader stops the sample at the inclusive loop end, so 999 gives 1000 frames out of the 5000
// that were written.
TEST(WavReader, SmplLoopEndsTheSampleAfterItsFirstPass) {
  ScriptedUi ui;
  TempDir dir;
  const std::string path = dir.File("loop.wav");
  SF_INSTRUMENT inst{};
  inst.basenote = 64;
  inst.velocity_hi = 127;
  inst.key_hi = 127;
  inst.loop_count = 1;
  inst.loops[0].mode = SF_LOOP_FORWARD;
  inst.loops[0].start = 100;
  inst.loops[0].end = 1000;  // libsndfile stores its exclusive end minus one
  inst.loops[0].count = 0;
  ASSERT_TRUE(WriteWithSndfile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, TestSignal(5000, 1), &inst));
  // The file's loop ends at frame 999 (inclusive) of 5000.
  const std::string bytes = ReadFileBytes(path);
  const size_t smpl = FindChunk(bytes, "smpl", false);
  ASSERT_NE(smpl, std::string::npos);
  int32_t end = 0;
  // This skips the 8-byte chunk header, the 36-byte smpl header and, in the first loop record, the
  // 12 bytes of id, type and start, which lands on the loop's end field.
  std::memcpy(&end, bytes.data() + smpl + 8 + 36 + 12, 4);
  ASSERT_EQ(end, 999);

  TWAVReader reader;
  const TReaderEvents e = ReadFile(path, reader);
  const TDecodedFile oracle = DecodeWithSndfile(path);
  EXPECT_EQ(e.Frames, 1000);
  ASSERT_EQ(e.Values.size(), 1000u);
  EXPECT_EQ(FirstDifference(e.Values, std::vector<float>(oracle.Values.begin(), oracle.Values.begin() + 1000)), -1);
  EXPECT_EQ(reader.LoopStart(), 100);
  EXPECT_EQ(reader.LoopEnd(), end);
  EXPECT_EQ(reader.RootNote(), 64);
  EXPECT_EQ(reader.OriginalPitch(), 64);
}

TEST(WavReader, LoopWithoutEndRunsToTheLastFrame) {
  ScriptedUi ui;
  std::string smpl = "smpl";
  // The size is 9 header fields plus one 6-field loop record, 4 bytes each.
  PutLE(smpl, 36 + 24, 4);
  // The fourth header field is read back as RootNote (61), and the eighth field gives one loop
  // record.
  for (uint32_t v : {0u, 0u, 22675u, 61u, 0u, 0u, 0u, 1u, 0u}) PutLE(smpl, v, 4);
  // The loop record has start 10 and end 0. With end 0, the reader takes the loop as running to
  // the last frame, 99 of the 100 frames in 200 bytes of 16-bit mono.
  for (uint32_t v : {0u, 0u, 10u, 0u, 0u, 0u}) PutLE(smpl, v, 4);
  TWAVReader reader;
  TReaderEvents e;
  Connect(reader, e);
  const std::string file = MakeWav(1, 1, 44100, 16, 2, std::string(200, '\x01'), smpl);
  reader.LoadFromStream(std::make_unique<TMemoryStream>(file.data(), static_cast<int64_t>(file.size())), "x");
  EXPECT_EQ(e.Frames, 100);
  EXPECT_EQ(reader.LoopStart(), 10);
  EXPECT_EQ(reader.LoopEnd(), 99);
  EXPECT_EQ(reader.RootNote(), 61);
}

TEST(WavReader, OddSizedListChunkIsSkippedWithItsPadByte) {
  ScriptedUi ui;
  TempDir dir;
  const std::string plain = dir.File("plain.wav");
  ASSERT_TRUE(SoxSignal("-t wavpcm -b 16 -e signed-integer -c 2", plain));
  std::string bytes = ReadFileBytes(plain);
  const size_t data = FindChunk(bytes, "data", false);
  ASSERT_NE(data, std::string::npos);
  // This LIST chunk has size field 3, so three payload bytes are followed by a pad byte. The
  // reader must skip 12 bytes to find "data" in the right place.
  bytes.insert(data, std::string("LIST\x03\x00\x00\x00INF\x00", 12));
  // The RIFF size is recomputed because the insert made the file 12 bytes longer.
  SetLE(bytes, 4, bytes.size() - 8, 4);
  const std::string listed = dir.File("listed.wav");
  WriteFileBytes(listed, bytes);

  const TDecodedFile oracle = DecodeWithSndfile(listed);
  ASSERT_TRUE(oracle.Ok);
  // libsndfile must decode the listed file the same as the plain one, which makes it a valid
  // oracle for this layout.
  EXPECT_EQ(FirstDifference(oracle.Values, DecodeWithSndfile(plain).Values), -1);
  TWAVReader reader;
  const TReaderEvents e = ReadFile(listed, reader);
  EXPECT_TRUE(reader.Valid());
  EXPECT_EQ(e.Frames, oracle.Frames);
  EXPECT_EQ(FirstDifference(e.Values, oracle.Values), -1);
}

TEST(WavReader, LaterChunkReplacesAnEarlierOne) {
  ScriptedUi ui;
  // An earlier "fmt " says 8-bit mono; the later one, 16-bit stereo, counts.
  std::string fmt8 = "fmt ";
  PutLE(fmt8, 16, 4);
  for (auto [v, n] : {std::pair{1u, 2}, {1u, 2}, {8000u, 4}, {8000u, 4}, {1u, 2}, {8u, 2}}) PutLE(fmt8, v, n);
  // Under the later 16-bit stereo header, the four data bytes are one frame of two 16-bit samples.
  // Under the earlier 8-bit mono header they would be four values.
  std::string file = MakeWav(1, 2, 22050, 16, 4, std::string("\x00\x40\x00\xC0", 4));
  // Offset 12 is just after "RIFF", its size and "WAVE", so the 8-bit mono "fmt " comes before the
  // real one.
  file.insert(12, fmt8);
  SetLE(file, 4, file.size() - 8, 4);
  bool valid = false;
  const TReaderEvents e = ReadBytes<TWAVReader>(file, &valid);
  EXPECT_TRUE(valid);
  EXPECT_EQ(e.Channels, 2);
  EXPECT_EQ(e.Rate, 22050);
  EXPECT_EQ(e.Values, (std::vector<float>{0.5f, -0.5f}));
}

TEST(WavReader, TruncatedFileDeliversTheFramesPresent) {
  ScriptedUi ui;
  TempDir dir;
  const std::string full = dir.File("full.wav");
  ASSERT_TRUE(SoxSignal("-t wavpcm -b 16 -e signed-integer -c 2", full));
  const TDecodedFile whole = DecodeWithSndfile(full);
  std::string bytes = ReadFileBytes(full);
  const size_t data = FindChunk(bytes, "data", false);
  // This keeps the 8-byte data header, 1001 whole frames of 4 bytes (16-bit stereo) and 3 bytes of
  // a partial frame. The partial frame must be dropped.
  bytes.resize(data + 8 + 1001 * 4 + 3);  // 1001 frames and a broken one
  const std::string cut = dir.File("cut.wav");
  WriteFileBytes(cut, bytes);

  TWAVReader reader;
  const TReaderEvents e = ReadFile(cut, reader);
  EXPECT_TRUE(reader.Valid());
  EXPECT_EQ(e.Frames, 1001);
  EXPECT_EQ(e.EndCount, 1);
  ASSERT_EQ(e.Values.size(), 2002u);
  EXPECT_EQ(FirstDifference(e.Values, std::vector<float>(whole.Values.begin(), whole.Values.begin() + 2002)), -1);
  const TDecodedFile oracle = DecodeWithSndfile(cut);
  // libsndfile may refuse or shorten the cut file, so the two decodes are compared only over their
  // common length.
  if (oracle.Ok) {
    const size_t n = std::min<size_t>(e.Values.size(), oracle.Values.size());
    EXPECT_EQ(FirstDifference(std::vector<float>(e.Values.begin(), e.Values.begin() + n),
                              std::vector<float>(oracle.Values.begin(), oracle.Values.begin() + n)),
              -1);
  }
  EXPECT_TRUE(ui->Messages().empty());
}

// ---- files we do not read

struct TUnsupportedCase {
  // One rejected-file case: a non-null SoxOptions means sox writes the file, otherwise Make builds
  // its bytes.
  const char* Label;
  const char* SoxOptions;  // sox writes the file when set
  std::string (*Make)();   // otherwise it is built by hand
};

std::string BlockAlignZero() { return MakeWav(1, 1, 44100, 16, 0, std::string(100, '\x01')); }
std::string NoChannels() { return MakeWav(1, 0, 44100, 16, 2, std::string(100, '\x01')); }
// Here 20 bits is stored in 3-byte blocks, so 99 bytes make 33 frames. The bit depth alone has to
// cause the rejection.
std::string TwentyBits() { return MakeWav(1, 1, 44100, 20, 3, std::string(99, '\x01')); }
std::string ZeroRate() { return MakeWav(1, 1, 0, 16, 2, std::string(100, '\x01')); }
// Format tag 2, not 1, together with a 4-bit depth and 256-byte blocks.
std::string FormatTag2() { return MakeWav(2, 1, 44100, 4, 256, std::string(256, '\x01')); }
std::string NotRiff() { return std::string("This is a text file, not a sound at all.\n"); }
std::string NotWave() {
  std::string s = MakeWav(1, 1, 44100, 16, 2, std::string(100, '\x01'));
  // Offset 8 holds the form type that follows the RIFF size, and replacing it leaves the rest of
  // the file untouched.
  s.replace(8, 4, "AVI ");
  return s;
}
std::string Empty() { return std::string(); }
// The "fmt " body runs from byte 20 to 36, so cutting at 30 ends the file inside it.
std::string HeaderOnly() { return MakeWav(1, 1, 44100, 16, 2, "").substr(0, 30); }

class WavUnsupported : public ::testing::TestWithParam<TUnsupportedCase> {};

TEST_P(WavUnsupported, WarnsOnceAndDeliversNothing) {
  const TUnsupportedCase& c = GetParam();
  ScriptedUi ui;
  TempDir dir;
  const std::string path = dir.File("odd.wav");
  if (c.SoxOptions)
    ASSERT_TRUE(SoxSignal(c.SoxOptions, path));
  else
    WriteFileBytes(path, c.Make());
  TWAVReader reader;
  const TReaderEvents e = ReadFile(path, reader);
  EXPECT_FALSE(reader.Valid());
  EXPECT_EQ(e.NewFileCount, 0);
  EXPECT_TRUE(e.Values.empty());
  EXPECT_EQ(e.EndCount, 0);
  const auto messages = ui->Messages();
  // A rejected file produces exactly one message and no reader events.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text, "Can't open file \"" + path + "\".\r\nThe selected file is an unsupported format.");
  EXPECT_EQ(messages[0].Caption, "Kelvane - Error");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavUnsupported,
    ::testing::Values(TUnsupportedCase{"sox_extensible_24", "-t wav -b 24 -e signed-integer -c 2", nullptr},
                      TUnsupportedCase{"sox_alaw", "-t wav -e a-law -c 1", nullptr},
                      TUnsupportedCase{"sox_ulaw", "-t wav -e u-law -c 1", nullptr},
                      TUnsupportedCase{"sox_ima_adpcm", "-t wav -e ima-adpcm -c 1", nullptr},
                      TUnsupportedCase{"block_align_zero", nullptr, BlockAlignZero},
                      TUnsupportedCase{"no_channels", nullptr, NoChannels},
                      TUnsupportedCase{"twenty_bits", nullptr, TwentyBits},
                      TUnsupportedCase{"zero_rate", nullptr, ZeroRate},
                      TUnsupportedCase{"ms_adpcm_tag", nullptr, FormatTag2},
                      TUnsupportedCase{"not_riff", nullptr, NotRiff},
                      TUnsupportedCase{"not_wave", nullptr, NotWave},
                      TUnsupportedCase{"empty", nullptr, Empty},
                      TUnsupportedCase{"cut_inside_fmt", nullptr, HeaderOnly}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST(WavReader, MissingFileRaisesTheOpenError) {
  ScriptedUi ui;
  TempDir dir;
  TWAVReader reader;
  // A file that cannot be opened raises EFOpenError instead of showing the unsupported-format
  // message.
  EXPECT_THROW(reader.LoadFromFile(dir.File("missing.wav")), EFOpenError);
  EXPECT_TRUE(ui->Messages().empty());
}

TEST(WavReader, LyingDataSizeIsBoundByTheFile) {
  ScriptedUi ui;
  std::string file = MakeWav(1, 2, 44100, 16, 4, std::string(40, '\x02'));
  // The data size field sits 4 bytes after the "data" tag. Here it claims almost 4 GiB, but only
  // 40 bytes follow, which is 10 frames of 16-bit stereo.
  SetLE(file, FindChunk(file, "data", false) + 4, 0xFFFFFFF0u, 4);
  bool valid = false;
  const TReaderEvents e = ReadBytes<TWAVReader>(file, &valid);
  EXPECT_TRUE(valid);
  EXPECT_EQ(e.Frames, 10);
  EXPECT_EQ(e.Values.size(), 20u);
}

TEST(WavReader, ReaderUsedAgainForgetsTheEarlierFile) {
  ScriptedUi ui;
  std::string smpl = "smpl";
  PutLE(smpl, 36 + 24, 4);
  // This is the smpl layout used in LoopWithoutEnd, with 70 in the note field and one loop from 1
  // to 4.
  for (uint32_t v : {0u, 0u, 0u, 70u, 0u, 0u, 0u, 1u, 0u}) PutLE(smpl, v, 4);
  for (uint32_t v : {0u, 0u, 1u, 4u, 0u, 0u}) PutLE(smpl, v, 4);
  const std::string looped = MakeWav(1, 1, 44100, 16, 2, std::string(40, '\x01'), smpl);
  const std::string plain = MakeWav(1, 1, 44100, 16, 2, std::string(40, '\x01'));
  TWAVReader reader;
  TReaderEvents first, second;
  Connect(reader, first);
  reader.LoadFromStream(std::make_unique<TMemoryStream>(looped.data(), static_cast<int64_t>(looped.size())), "a");
  // The inclusive loop end 4 limits the first file to 5 frames.
  EXPECT_EQ(first.Frames, 5);
  Connect(reader, second);
  reader.LoadFromStream(std::make_unique<TMemoryStream>(plain.data(), static_cast<int64_t>(plain.size())), "b");
  // The plain file's 40 bytes of 16-bit mono give 20 frames.
  EXPECT_EQ(second.Frames, 20);
  // Loop end and root note go back to 0 and 60, so nothing read from the looped file carries over
  // to the next load.
  EXPECT_EQ(reader.LoopEnd(), 0);
  EXPECT_EQ(reader.RootNote(), 60);
}

}  // namespace
}  // namespace kelvane::test
