/*
 * Exercises TSampleMngr: it loads sample files from the Data folder into stereo frames, loads
 * stored samples from a bank, reports progress and exports. The fixture wires the manager to
 * TFakeBank, an in-memory bank keyed by the digits after '?' in a name, and keeps a raw pointer to
 * inspect what was stored or added. It also logs every progress callback. Tests compare loaded
 * frames with libsndfile's decoding, check when a file is read again, what a failure leaves as the
 * current sample, and which messages appear. A threaded test requires that a snapshot from Data()
 * never mixes two samples, and a last test uses a real TPresetList behind TBankSampleLink.
 */
#include "model/sample_manager.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <atomic>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "core/folders.h"
#include "model/preset_list.h"
#include "sample_file_oracle.h"
#include "support/test_support.h"

namespace kelvane::test {
namespace {

// A bank of stored samples kept in memory.
class TFakeBank : public ISampleBank {
 public:
  // This is the version the manager queries; tests set it to 1 to see stored names treated as
  // plain files and added files withheld.
  int32_t BankVersion = 2;
  float Rate = 44100.0f;
  // Keyed by the text after '?' in a sample name, as FindSample looks it up; each value pairs the
  // info with the frames that ReadSample hands out.
  std::map<std::string, std::pair<TSampleInfo, std::vector<TStereo>>> Stored;  // by digest digits
  std::vector<std::string> Added;

  int32_t Version() const override { return BankVersion; }
  float SampleRate() const override { return Rate; }
  bool FindSample(const std::string& sampleName, TSampleInfo& info) override {
    // For a name without '?', find returns npos and npos + 1 wraps to 0, so the whole name becomes
    // the key.
    auto it = Stored.find(sampleName.substr(sampleName.find('?') + 1));
    if (it == Stored.end()) return false;
    info = it->second.first;
    return true;
  }
  bool ReadSample(const TSampleInfo& info, std::vector<TStereo>& frames) override {
    // Matches by Hash alone, scanning every entry; the first entry with that hash wins.
    for (auto& [digits, entry] : Stored)
      if (entry.first.Hash == info.Hash) {
        frames = entry.second;
        return true;
      }
    return false;
  }
  // Records each name the manager passes, so tests can check what went to the bank.
  void AddSample(const std::string& fileName) override { Added.push_back(fileName); }
};

struct TProgressLog {
  std::vector<std::pair<int32_t, TLoadSampleState>> Events;
  // Counts logged events of one state; for example, lssProcess is 500 for a 500-frame file.
  int Count(TLoadSampleState s) const {
    int n = 0;
    for (auto& e : Events) n += e.second == s;
    return n;
  }
};

class SampleManager : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFoldersBase(fDir.Path().string() + "/");
    std::filesystem::create_directories(Folders().Data);
    // The manager takes ownership of the bank, so fBank stays valid only while fMngr holds it.
    auto bank = std::make_unique<TFakeBank>();
    fBank = bank.get();
    fMngr = std::make_unique<TSampleMngr>(std::move(bank));
    // Appends every progress callback in order, as a (number, state) pair.
    fMngr->SetOnProgress([this](int32_t p, TLoadSampleState s) { fLog.Events.emplace_back(p, s); });
  }

  // A file in the data folder written by libsndfile.
  std::string WriteSample(const std::string& name, int channels, int64_t frames, int rate = 44100,
                          int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    const std::string path = Folders().Data + name;
    // This uses EXPECT rather than ASSERT because a fatal gtest assertion cannot return from a
    // function that returns a string.
    EXPECT_TRUE(WriteWithSndfile(path, format, channels, rate, TestSignal(frames, channels)));
    return path;
  }

  ScriptedUi fUi;
  TempDir fDir;
  TFakeBank* fBank = nullptr;
  std::unique_ptr<TSampleMngr> fMngr;
  TProgressLog fLog;
};

TEST_F(SampleManager, MonoFileBecomesEqualChannelsWithProgressPerFrame) {
  const std::string path = WriteSample("mono.wav", 1, 1000);
  ASSERT_TRUE(fMngr->LoadSample("mono.wav"));
  const TDecodedFile oracle = DecodeWithSndfile(path);
  const TStereoData data = fMngr->Data();
  ASSERT_EQ(data.Count, 1000);
  ASSERT_TRUE(data.Frames);
  // A mono frame is copied to both channels, each equal to libsndfile's value.
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(data.Frames->Data()[i].Left, oracle.Values[i]) << i;
    EXPECT_EQ(data.Frames->Data()[i].Right, oracle.Values[i]) << i;
  }
  EXPECT_FALSE(fMngr->Stereo());

  // There are 1002 events: one lssStart carrying the frame count, one lssProcess per frame
  // numbered 1 to 1000, and one lssFinish with the count again.
  ASSERT_EQ(fLog.Events.size(), 1002u);
  EXPECT_EQ(fLog.Events.front(), std::make_pair(1000, TLoadSampleState::lssStart));
  for (int i = 1; i <= 1000; ++i) EXPECT_EQ(fLog.Events[i], std::make_pair(i, TLoadSampleState::lssProcess));
  EXPECT_EQ(fLog.Events.back(), std::make_pair(1000, TLoadSampleState::lssFinish));
  EXPECT_TRUE(fUi->Messages().empty());
}

TEST_F(SampleManager, StereoAndWiderFilesKeepTheirFirstTwoChannels) {
  for (int channels : {2, 3, 4}) {
    const std::string name = "wide" + std::to_string(channels) + ".wav";
    // The float format lets the loaded values be compared exactly with the oracle.
    const std::string path = WriteSample(name, channels, 500, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    fLog.Events.clear();
    ASSERT_TRUE(fMngr->LoadSample(name));
    const TDecodedFile oracle = DecodeWithSndfile(path);
    const TStereoData data = fMngr->Data();
    ASSERT_EQ(data.Count, 500) << channels;
    for (int i = 0; i < 500; ++i) {
      // Frame i starts at i * channels in the interleaved oracle; with three channels, frame 2
      // takes values 6 and 7, and the third channel is dropped.
      EXPECT_EQ(data.Frames->Data()[i].Left, oracle.Values[i * channels]);
      EXPECT_EQ(data.Frames->Data()[i].Right, oracle.Values[i * channels + 1]);
    }
    // Stereo() is true only for exactly two channels, though wider files also fill both sides.
    EXPECT_EQ(fMngr->Stereo(), channels == 2);
    EXPECT_EQ(fLog.Count(TLoadSampleState::lssProcess), 500);
    EXPECT_EQ(fLog.Events.back(), std::make_pair(500, TLoadSampleState::lssFinish));
  }
}

TEST_F(SampleManager, AiffFilesLoadToo) {
  const std::string path = WriteSample("tone.aiff", 2, 300, 22050, SF_FORMAT_AIFF | SF_FORMAT_PCM_24);
  // An absolute path is used as it stands, and TargetRate follows the file's own rate.
  ASSERT_TRUE(fMngr->LoadSample(path));  // an absolute name
  EXPECT_EQ(fMngr->Data().Count, 300);
  EXPECT_EQ(fMngr->TargetRate(), 22050.0f);
  EXPECT_TRUE(fMngr->Stereo());
}

TEST_F(SampleManager, RatioIsTheSampleRateOverTheHostRate) {
  WriteSample("fast.wav", 1, 100, 48000);
  ASSERT_TRUE(fMngr->LoadSample("fast.wav"));
  // Ratio is the file rate over the host rate, 48000/44100 ≈ 1.088435.
  EXPECT_DOUBLE_EQ(fMngr->Data().Ratio, 48000.0 / 44100.0);
  EXPECT_NEAR(fMngr->Data().Ratio, 1.088435, 1e-6);
  // Changing the host rate recomputes the ratio without a reload: 48000/96000 = 0.5.
  fMngr->SetSampleRate(96000.0f);
  EXPECT_DOUBLE_EQ(fMngr->Data().Ratio, 0.5);
}

TEST_F(SampleManager, UnchangedFileIsReadOnceAndATouchedOneAgain) {
  const std::string path = WriteSample("same.wav", 1, 50);
  ASSERT_TRUE(fMngr->LoadSample("same.wav"));
  ASSERT_EQ(fLog.Count(TLoadSampleState::lssStart), 1);
  // Loading the same name again, or the same file by its full path, reuses what is held, so there
  // is no second lssStart.
  EXPECT_TRUE(fMngr->LoadSample("same.wav"));
  EXPECT_TRUE(fMngr->LoadSample(path));  // the same file by its full path
  EXPECT_EQ(fLog.Count(TLoadSampleState::lssStart), 1);

  // A new modification time, one nanosecond later, is a new version.
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The access time is kept; only the modification time moves, by one nanosecond, wrapping to 0 at
  // the top of the second so that it still differs.
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  // A changed modification time alone is enough to read the file again.
  EXPECT_TRUE(fMngr->LoadSample("same.wav"));
  EXPECT_EQ(fLog.Count(TLoadSampleState::lssStart), 2);
}

TEST_F(SampleManager, FailedReadIsRetriedAndThePreviousSampleStays) {
  WriteSample("good.wav", 1, 20);
  ASSERT_TRUE(fMngr->LoadSample("good.wav"));
  // A snapshot of the good sample, used to show that a failed load leaves it in place.
  const TStereoData before = fMngr->Data();

  WriteFileBytes(Folders().Data + "bad.wav", "not a wave file at all");
  EXPECT_FALSE(fMngr->LoadSample("bad.wav"));
  // A failed read is not remembered: the second attempt reads and warns again, hence two messages.
  EXPECT_FALSE(fMngr->LoadSample("bad.wav"));  // read again, warned again
  const auto messages = fUi->Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].Text,
            "Can't open file \"" + Folders().Data + "bad.wav\".\r\nThe selected file is an unsupported format.");
  EXPECT_EQ(messages[0].Caption, "Kelvane - Error");
  // The previous frames stay current, and only good.wav was handed to the bank.
  EXPECT_EQ(fMngr->Data().Frames, before.Frames);
  EXPECT_EQ(fMngr->Data().Count, 20);
  EXPECT_EQ(fBank->Added.size(), 1u);  // only the good file went to the bank

  // Once repaired, the same name loads.
  WriteSample("bad.wav", 1, 30);
  // A valid file written under the failed name loads, with its 30 frames.
  EXPECT_TRUE(fMngr->LoadSample("bad.wav"));
  EXPECT_EQ(fMngr->Data().Count, 30);
}

TEST_F(SampleManager, MissingFileRaisesAndARetryReadsIt) {
  // A missing file raises EFOpenError instead of showing a warning, and nothing is remembered, so
  // the same name loads once the file exists.
  EXPECT_THROW(fMngr->LoadSample("later.wav"), EFOpenError);
  EXPECT_TRUE(fUi->Messages().empty());
  WriteSample("later.wav", 1, 10);
  EXPECT_TRUE(fMngr->LoadSample("later.wav"));
  EXPECT_EQ(fMngr->Data().Count, 10);
}

TEST_F(SampleManager, UnsupportedExtensionWarnsWithThePath) {
  WriteFileBytes(Folders().Data + "song.mp3", "ID3");
  // An .mp3 name is refused with the unsupported-format warning, and the sample stays empty.
  EXPECT_FALSE(fMngr->LoadSample("song.mp3"));
  ASSERT_EQ(fUi->Messages().size(), 1u);
  EXPECT_EQ(fUi->Messages()[0].Text,
            "Can't open file \"" + Folders().Data + "song.mp3\".\r\nThe selected file is an unsupported format.");
  EXPECT_EQ(fMngr->Data().Count, 0);
}

TEST_F(SampleManager, BankSampleIsStereoWithoutProgress) {
  TSampleInfo info;
  // The 40 'A' digits after '?' are the same text used as the Stored key, so FindSample finds it.
  info.Name = "piano.wav?" + std::string(40, 'A');
  info.Hash.fill(0xAA);
  info.Length = 3 * 8;
  info.SampleRate = 32000.0f;
  fBank->Stored[std::string(40, 'A')] = {info, {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}}};

  // A file loaded first, then the bank sample replaces it.
  WriteSample("first.wav", 1, 40);
  ASSERT_TRUE(fMngr->LoadSample("first.wav"));
  fLog.Events.clear();
  // Loading by the stored name takes its frames from the bank, not from a file.
  ASSERT_TRUE(fMngr->LoadSample(info.Name));
  const TStereoData data = fMngr->Data();
  ASSERT_EQ(data.Count, 3);
  EXPECT_EQ(data.Frames->Data()[2].Right, 0.6f);
  EXPECT_TRUE(fMngr->Stereo());
  EXPECT_EQ(fMngr->TargetRate(), 32000.0f);
  EXPECT_DOUBLE_EQ(data.Ratio, 32000.0 / 44100.0);
  // This bank sample produces no progress events, is stereo, takes its rate from the stored info,
  // and is not added back to the bank.
  EXPECT_TRUE(fLog.Events.empty());
  EXPECT_EQ(fBank->Added.size(), 1u);  // only the file

  // The file is read again although it did not change.
  ASSERT_TRUE(fMngr->LoadSample("first.wav"));
  EXPECT_EQ(fMngr->Data().Count, 40);
  EXPECT_EQ(fLog.Count(TLoadSampleState::lssFinish), 1);
}

TEST_F(SampleManager, BankSampleMissingFromTheBankWarns) {
  WriteSample("keep.wav", 1, 5);
  ASSERT_TRUE(fMngr->LoadSample("keep.wav"));
  // 40 '0' digits match no Stored key, so the warning names the part before '?' and the 5-frame
  // sample stays.
  EXPECT_FALSE(fMngr->LoadSample("strings.wav?" + std::string(40, '0')));
  ASSERT_EQ(fUi->Messages().size(), 1u);
  EXPECT_EQ(fUi->Messages()[0].Text, "Can't load sample \"strings.wav\".\r\nThis file not found in current bank.");
  EXPECT_EQ(fUi->Messages()[0].Caption, "Kelvane - Error");
  EXPECT_EQ(fMngr->Data().Count, 5);
}

TEST_F(SampleManager, VersionOneBankTreatsAStoredNameAsAFile) {
  fBank->BankVersion = 1;
  const std::string name = "piano.wav?" + std::string(40, 'B');
  // In a version 1 bank the whole name, '?' and digits included, is taken as a file in the Data
  // folder; no such file exists, yet the result is a warning, not EFOpenError.
  EXPECT_FALSE(fMngr->LoadSample(name));
  ASSERT_EQ(fUi->Messages().size(), 1u);
  EXPECT_EQ(fUi->Messages()[0].Text,
            "Can't open file \"" + Folders().Data + name + "\".\r\nThe selected file is an unsupported format.");
  // Nor does a version-1 bank receive loaded files.
  WriteSample("one.wav", 1, 5);
  ASSERT_TRUE(fMngr->LoadSample("one.wav"));
  // A version 1 bank is not given loaded files either.
  EXPECT_TRUE(fBank->Added.empty());
}

TEST_F(SampleManager, LoadedFileIsAddedToAVersionTwoBank) {
  const std::string path = WriteSample("add.wav", 2, 64);
  ASSERT_TRUE(fMngr->LoadSample("add.wav"));
  // A version 2 bank receives the full path of the loaded file.
  EXPECT_EQ(fBank->Added, std::vector<std::string>{path});
}

TEST_F(SampleManager, FramesAVoiceHoldsOutliveTheNextLoad) {
  WriteSample("a.wav", 1, 100);
  ASSERT_TRUE(fMngr->LoadSample("a.wav"));
  const TStereoData voice = fMngr->Data();
  // Copies Count + 3 frames, so the test relies on three readable frames after the sample's end.
  const std::vector<TStereo> copy(voice.Frames->Data(), voice.Frames->Data() + voice.Count + 3);
  WriteSample("b.wav", 2, 7);
  ASSERT_TRUE(fMngr->LoadSample("b.wav"));
  // A new load makes a new frame buffer; the old handle still holds the earlier frames, unchanged
  // and with a Length() of 100.
  EXPECT_NE(fMngr->Data().Frames, voice.Frames);
  EXPECT_EQ(fMngr->Data().Count, 7);
  ASSERT_EQ(voice.Frames->Length(), 100);
  for (int i = 0; i < 103; ++i) {
    EXPECT_EQ(voice.Frames->Data()[i].Left, copy[i].Left);
    EXPECT_EQ(voice.Frames->Data()[i].Right, copy[i].Right);
  }
}

TEST_F(SampleManager, FileNameIsRelativeToTheDataFolder) {
  WriteSample("inside.wav", 1, 4);
  ASSERT_TRUE(fMngr->LoadSample("inside.wav"));
  EXPECT_EQ(fMngr->FileName(), "inside.wav");
  // Inside the Data folder FileName() stays relative; outside it, the full path is kept.
  const std::string outside = fDir.File("outside.wav");
  ASSERT_TRUE(WriteWithSndfile(outside, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, TestSignal(4, 1)));
  ASSERT_TRUE(fMngr->LoadSample(outside));
  EXPECT_EQ(fMngr->FileName(), outside);
  // GetSampleFullPath joins relative names to the Data folder and turns backslashes into slashes;
  // names starting with '/' or a drive letter stay absolute.
  EXPECT_EQ(TSampleMngr::GetSampleFullPath("x.wav"), Folders().Data + "x.wav");
  EXPECT_EQ(TSampleMngr::GetSampleFullPath("sub\\x.wav"), Folders().Data + "sub/x.wav");
  EXPECT_EQ(TSampleMngr::GetSampleFullPath("/tmp/x.wav"), "/tmp/x.wav");
  EXPECT_EQ(TSampleMngr::GetSampleFullPath("C:\\x.wav"), "C:/x.wav");
}

TEST_F(SampleManager, ExportWritesAFloatWaveOfTheSample) {
  WriteSample("ten.wav", 2, 10, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  const std::string out = fDir.File("export.wav");
  // Export also leaves the exported sample as the current data, which is compared below.
  ASSERT_TRUE(fMngr->ExportSample("ten.wav", out));
  const std::string bytes = ReadFileBytes(out);
  // 44 header bytes plus 80 data bytes: 10 frames × 2 channels × 4-byte floats.
  ASSERT_EQ(bytes.size(), 124u);
  auto le32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  auto le16 = [&](size_t at) {
    uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
  };
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  // The RIFF size is the file length minus the 8-byte RIFF header: 124 − 8 = 116.
  EXPECT_EQ(le32(4), 116u);
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(16), 16u);
  // Format tag 3 is IEEE float in the wave format, here with 2 channels at 44100 Hz.
  EXPECT_EQ(le16(20), 3);
  EXPECT_EQ(le16(22), 2);
  EXPECT_EQ(le32(24), 44100u);
  // The byte rate is 44100 × 8 = 352800, with a block of 8 bytes (two 32-bit floats) per frame.
  EXPECT_EQ(le32(28), 352800u);
  EXPECT_EQ(le16(32), 8);
  EXPECT_EQ(le16(34), 32);
  EXPECT_EQ(bytes.substr(36, 4), "data");
  EXPECT_EQ(le32(40), 80u);

  // libsndfile reads back exactly the frames we hold.
  const TDecodedFile back = DecodeWithSndfile(out);
  ASSERT_TRUE(back.Ok);
  EXPECT_EQ(back.Channels, 2);
  EXPECT_EQ(back.SampleRate, 44100);
  const TStereoData data = fMngr->Data();
  ASSERT_EQ(back.Frames, 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(back.Values[2 * i], data.Frames->Data()[i].Left);
    EXPECT_EQ(back.Values[2 * i + 1], data.Frames->Data()[i].Right);
  }
}

TEST_F(SampleManager, FailedExportLeavesTheExistingFileAlone) {
  const std::string out = fDir.File("keep.wav");
  WriteFileBytes(out, "precious");
  WriteFileBytes(Folders().Data + "broken.wav", "RIFF....WAVE");
  // A file that is not a usable wave fails the export without touching the target.
  EXPECT_FALSE(fMngr->ExportSample("broken.wav", out));
  EXPECT_EQ(ReadFileBytes(out), "precious");
  // A folder that does not exist cannot take the file: the error is raised.
  WriteSample("fine.wav", 1, 3);
  // A target folder that does not exist raises EFOpenError instead of returning false.
  EXPECT_THROW(fMngr->ExportSample("fine.wav", fDir.File("no/such/folder/x.wav")), EFOpenError);
}

TEST_F(SampleManager, TruncatedFileAnnouncesAndStoresTheFramesPresent) {
  const std::string path = WriteSample("cut.wav", 2, 1000);
  std::string bytes = ReadFileBytes(path);
  // A 16-bit stereo frame is 4 bytes; cutting 400 frames plus 2 more bytes leaves 1000 − 400 − 1 =
  // 599 whole frames, and the half frame is dropped.
  bytes.resize(bytes.size() - 4 * 400 - 2);
  WriteFileBytes(path, bytes);
  ASSERT_TRUE(fMngr->LoadSample("cut.wav"));
  EXPECT_EQ(fMngr->Data().Count, 599);
  // The count announced at start and finish is the 599 frames actually present, not 1000.
  EXPECT_EQ(fLog.Events.front(), std::make_pair(599, TLoadSampleState::lssStart));
  EXPECT_EQ(fLog.Events.back(), std::make_pair(599, TLoadSampleState::lssFinish));
}

TEST_F(SampleManager, VoicesTakeWholeSamplesWhileLoadsReplaceThem) {
  // Each file holds one value in every frame; a voice must never see a mix.
  auto nameOf = [](int i) {
    std::string name(1, 'c');
    name += std::to_string(i);
    name += ".wav";
    return name;
  };
  // File i holds 2000 + 100·i frames of 0.1·(i + 1), so every file differs in both length and
  // value.
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(WriteWithSndfile(Folders().Data + nameOf(i), SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                 1, 44100, std::vector<float>(2000 + 100 * i, 0.1f * static_cast<float>(i + 1))));
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, seen{0};
  std::thread voice([&] {
    while (!stop.load()) {
      // Takes one snapshot per pass; before the first load there are no frames yet.
      const TStereoData data = fMngr->Data();
      if (!data.Frames) continue;
      const TStereo* f = data.Frames->Data();
      // Mono files fill both sides with the left value, so every frame up to Count + 3 must equal
      // the first frame's left, and Count must equal the buffer's Length().
      for (int32_t j = 0; j < data.Count + 3; ++j)
        if (f[j].Left != f[0].Left || f[j].Right != f[0].Left) ++bad;
      if (data.Count != data.Frames->Length()) ++bad;
      ++seen;
    }
  });
  for (int round = 0; round < 40; ++round) {
    // Cycles through the eight files, replacing the current sample 40 times.
    ASSERT_TRUE(fMngr->LoadSample(nameOf(round % 8)));
    // Let the voice take a sample now and then (it may also be slow to start).
    const int before = seen.load();
    // Every fourth round waits, up to 100000 yields, for the voice thread to finish at least one
    // more snapshot.
    for (int wait = 0; wait < 100000 && seen.load() == before && round % 4 == 0; ++wait) std::this_thread::yield();
  }
  stop = true;
  voice.join();
  EXPECT_EQ(bad.load(), 0);
  // A positive seen shows that the voice thread checked at least one snapshot.
  EXPECT_GT(seen.load(), 0);
}

TEST(SampleManagerWithoutBank, NamesAreFilesAndTheRateIsSettable) {
  ScriptedUi ui;
  // A manager with no bank starts at 44100 Hz with no frames.
  TSampleMngr mngr(nullptr);
  EXPECT_EQ(mngr.SampleRate(), 44100.0f);
  EXPECT_EQ(mngr.Data().Count, 0);
  EXPECT_FALSE(mngr.Data().Frames);
  mngr.SetSampleRate(48000.0f);
  EXPECT_EQ(mngr.SampleRate(), 48000.0f);
}

// ---- with the real bank

TEST(SampleManagerWithBank, FileStoredInTheBankLoadsBackFromIt) {
  ScriptedUi ui;
  TempDir dir;
  SetFoldersBase(dir.Path().string() + "/");
  std::filesystem::create_directories(Folders().Data);
  std::filesystem::create_directories(Folders().Banks);
  TPresetList bank(44100.0f, false);
  bank.SetFileName(Folders().Banks + "samples.kel");
  bank.AddNewPresetSlot();
  // The link lets the manager find, read and add samples through this bank, and SetSampleMngr
  // gives the bank the manager in return.
  TSampleMngr mngr(std::make_unique<TBankSampleLink>(bank));
  bank.SetSampleMngr(&mngr);
  std::vector<std::string> announced;
  // Records each stored name the bank announces when a file is added.
  bank.OnAddSample = [&](TPresetList&, const std::string& name) { announced.push_back(name); };

  const std::string path = Folders().Data + "pad.wav";
  ASSERT_TRUE(WriteWithSndfile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, TestSignal(777, 2)));
  ASSERT_TRUE(mngr.LoadSample("pad.wav"));
  ASSERT_EQ(announced.size(), 1u);
  // The stored name is the file name, then '?', then the digits that identify the sample.
  ASSERT_EQ(announced[0].substr(0, 8), "pad.wav?");
  const TStereoData fromFile = mngr.Data();

  // Another sample in between, then the stored one by its name.
  ASSERT_TRUE(WriteWithSndfile(Folders().Data + "other.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100,
                               TestSignal(10, 1)));
  ASSERT_TRUE(mngr.LoadSample("other.wav"));
  ASSERT_EQ(mngr.Data().Count, 10);
  // Loading by the stored name after another file must give the same 777 frames, byte for byte, as
  // pad.wav gave, keeping its 48000 Hz rate.
  ASSERT_TRUE(mngr.LoadSample(announced[0]));
  const TStereoData fromBank = mngr.Data();
  ASSERT_EQ(fromBank.Count, 777);
  EXPECT_DOUBLE_EQ(fromBank.Ratio, 48000.0 / 44100.0);
  EXPECT_TRUE(mngr.Stereo());
  EXPECT_EQ(std::memcmp(fromBank.Frames->Data(), fromFile.Frames->Data(), 777 * sizeof(TStereo)), 0);

  // A digest the bank does not hold.
  EXPECT_FALSE(mngr.LoadSample("gone.wav?" + std::string(40, 'F')));
  ASSERT_FALSE(ui->Messages().empty());
  EXPECT_EQ(ui->Messages().back().Text, "Can't load sample \"gone.wav\".\r\nThis file not found in current bank.");
  EXPECT_EQ(mngr.Data().Count, 777);
}

}  // namespace
}  // namespace kelvane::test
