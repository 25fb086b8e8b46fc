/*
 * Checks how a single preset is written to and read from disk. SaveToFile writes CRLF-separated
 * INI text and first asks, through a save dialog, where to export the sample as a WAV;
 * LoadFromFile reads either that text or a raw SaveToStream image. Each test builds a fresh
 * TPresetList and TSampleMngr that point at each other inside a temporary folder tree. Dialog
 * answers are scripted through ScriptedUi, whose recorded dialogs and messages the tests then
 * check. Missing keys fall back to table defaults, and a damaged file must end in a result or an
 * EKelvaneError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/folders.h"
#include "core/ini_file.h"
#include "core/stream.h"
#include "model/env_list.h"
#include "model/param_list.h"
#include "model/preset_format.h"
#include "model/preset_list.h"
#include "model/sample_manager.h"
#include "model/tuning_map.h"
#include "support/test_support.h"

namespace kelvane {
namespace {

// Writes frames stereo frames that ramp by 0.001 per frame, left up and right down, as a float
// WAV; for example, frame 3 is {0.003, -0.003}.
void WriteTestWav(const std::string& path, int frames, float rate) {
  std::vector<TStereo> data(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) data[static_cast<size_t>(i)] = {0.001f * i, -0.001f * i};
  TFileStream f(path, TFileMode::fmCreate);
  WriteFloatWav(f, data.data(), frames, rate);
}

class PresetFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // All Folders() paths derive from this base, which points into the per-test temp dir; TearDown
    // sets it back to empty.
    SetFoldersBase(fDir.Path().string() + "/");
    std::filesystem::create_directories(Folders().Data);
    std::filesystem::create_directories(Folders().Banks);
    std::filesystem::create_directories(Folders().Presets);
    // The second argument false gives a bank that starts empty, while the one-argument form looks
    // for default.kel and reports its absence, as the Bank tests show.
    fBank = std::make_unique<TPresetList>(44100.0f, false);
    // The manager gets a link to the bank and the bank a pointer to the manager, so the bank must
    // exist before the manager is made.
    fMngr = std::make_unique<TSampleMngr>(std::make_unique<TBankSampleLink>(*fBank));
    fBank->SetSampleMngr(fMngr.get());
    fBank->SetVersion(1);  // file samples stay files: nothing is stored
    // Every test that names pad.wav relies on this file being present in the Data folder.
    WriteTestWav(Folders().Data + "pad.wav", 10, 44100.0f);
  }
  void TearDown() override {
    // The manager holds a link into the bank, so it is destroyed before the bank.
    fMngr.reset();
    fBank.reset();
    SetFoldersBase("");
  }

  // Serializes a preset into memory so two presets can be compared byte for byte.
  static std::vector<uint8_t> StreamOf(const TParamList& p) {
    TMemoryStream s;
    p.SaveToStream(s);
    return s.Bytes();
  }

  std::unique_ptr<TParamList> NewPreset() { return std::make_unique<TParamList>(fBank.get(), 44100.0f); }

  test::TempDir fDir;
  test::ScriptedUi fUi;
  std::unique_ptr<TPresetList> fBank;
  std::unique_ptr<TSampleMngr> fMngr;
};

// Saving asks once for an export path, writes the WAV there and stores that path as SampleName;
// the text starts with [Common], then [Parametrs] in table order, writes booleans as True/False
// and carries no Changed key.
TEST_F(PresetFile, SavingAsksForTheSampleAndWritesBoth) {
  auto p = NewPreset();
  p->SetPresetName("Glass Pad");
  p->SetSampleName("pad.wav");
  p->GetItem(piGrainLevel).SetValue(-3.5);
  p->GetItem(piFilter).SetValue(1);
  const std::string presetPath = Folders().Presets + "glass.kvp";
  const std::string wavPath = fDir.File("export.wav");
  // The queued name answers the save dialog; with nothing queued the dialog is cancelled, as the
  // next test shows.
  fUi->QueueFileName(wavPath);
  ASSERT_TRUE(p->SaveToFile(presetPath));

  const auto dialogs = fUi->FileDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(dialogs[0].Save);
  EXPECT_EQ(dialogs[0].Title, "Save Sample As");
  EXPECT_EQ(dialogs[0].DefaultExt, "wav");
  EXPECT_EQ(dialogs[0].Filter, "Wave files (*.wav)|*.wav|All files (*.*)|*.*");
  EXPECT_EQ(dialogs[0].InitialDir, Folders().Data);
  // The exported WAV: 10 float frames.
  EXPECT_EQ(test::ReadFileBytes(wavPath).size(), 124u);

  const std::string text = test::ReadFileBytes(presetPath);
  // rfind with start 0 can only match at position 0, so this checks that the file begins with
  // exactly this text; Master Level=0 is the default, since only Grain Level was set.
  EXPECT_EQ(text.rfind("[Common]\r\nPresetName=Glass Pad\r\nSampleName=" + wavPath + "\r\n\r\n[Parametrs]\r\n"
                       "Master Level=0\r\nGrain Level=-3.5\r\n",
                       0),
            0u)
      << text.substr(0, 200);
  EXPECT_NE(text.find("\r\nFilter=True\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nFilter Link To Pitch=False\r\n"), std::string::npos);
  EXPECT_NE(text.find("[Envelopes]\r\nCount=18\r\n"), std::string::npos);
  EXPECT_NE(text.find("[Envelope 17]\r\nName=Filter Resonance\r\n"), std::string::npos);
  EXPECT_NE(text.find("[TuningMap]\r\n"), std::string::npos);
  EXPECT_EQ(text.find("Changed"), std::string::npos);
}

TEST_F(PresetFile, CancellingTheSampleDialogWritesNothing) {
  auto p = NewPreset();
  // No file name is queued, so the sample dialog is cancelled; SaveToFile then returns false and
  // does not create the preset file.
  p->SetSampleName("pad.aif?00112233445566778899AABBCCDDEEFF001122");
  EXPECT_FALSE(p->SaveToFile(Folders().Presets + "x.kvp"));
  EXPECT_FALSE(std::filesystem::exists(Folders().Presets + "x.kvp"));
}

TEST_F(PresetFile, OtherSectionsOfAnExistingFileStay) {
  const std::string path = Folders().Presets + "keep.kvp";
  // The existing file has a foreign section plus a [Common] whose PresetName the save replaces.
  test::WriteFileBytes(path, "[Mine]\r\nNote=kept\r\n[Common]\r\nPresetName=Old\r\n");
  auto p = NewPreset();
  p->SetSampleName("pad.wav");
  fUi->QueueFileName(fDir.File("e.wav"));
  ASSERT_TRUE(p->SaveToFile(path));
  TNtIniFile ini(path);
  EXPECT_EQ(ini.ReadString("Mine", "Note", ""), "kept");
  // A new preset's name is written as - Empty -, replacing Old, while [Mine] is left as it was.
  EXPECT_EQ(ini.ReadString("Common", "PresetName", ""), "- Empty -");
}

TEST_F(PresetFile, StreamToTextAndBackKeepsThePreset) {
  auto a = NewPreset();
  // A UTF-8 name checks that non-ASCII bytes survive the text round trip.
  a->SetPresetName("Round \xC3\xA9t\xC3\xA9");
  a->SetSampleName("pad.wav");
  for (int i = 0; i < kStoredParamCount; ++i) {
    // Each row gets 37% of its range rounded to hundredths, e.g. a 0..100 row gets 37 and a
    // -24..24 row gets -6.24; bool rows alternate 0 and 1.
    TParameter& par = a->GetItem(i);
    // Short decimals (k / 100), which the text's 15 digits carry exactly.
    par.SetValue(par.Type() == ptBool ? (i % 2) : std::round((par.Min() + (par.Max() - par.Min()) * 0.37) * 100) / 100);
  }
  a->GetItem(piCoarsePitch).SetValue(7);
  // Envelope 16 is marked used and tempo-synced and its node 1 moved; n is a copy, so it has to be
  // written back with SetNode.
  TEnvelope& env = a->EnvList().GetEnvelope(16);
  env.SetFlags(efUsed | efTempoSync);
  TEnvNode n = env.GetNode(1);
  n.Value = 0.125;
  n.Slope = -42;
  env.SetNode(1, n);
  // Loading the in-memory ini gives note 3 a relative tune of 333.25, so a changed tuning map must
  // round-trip too.
  TNtIniFile tuning;
  tuning.WriteString("TuningMap", "note 3", "333.25");
  a->TuningMap().LoadFromIni(tuning);

  const std::string path = Folders().Presets + "round.kvp";
  const std::string wav = Folders().Data + "round.wav";
  // The save dialog is answered with a path in Data, and the load must give exactly that path back
  // as the sample name.
  fUi->QueueFileName(wav);
  ASSERT_TRUE(a->SaveToFile(path));
  auto b = NewPreset();
  b->LoadFromFile(path);
  EXPECT_TRUE(b->Valid());
  EXPECT_EQ(b->SampleName(), wav);
  // Same stream once the sample names agree.
  a->SetSampleName(wav);
  // Same stream once the sample names agree, up to the tuning map, whose
  // base frequency the text keeps to 15 significant digits.
  const std::vector<uint8_t> sa = StreamOf(*a), sb = StreamOf(*b);
  ASSERT_EQ(sa.size(), sb.size());
  // The stream ends with the tuning map: 4 + 4 bytes, the file name, an 8-byte base frequency and
  // 128 8-byte tunes; e.g. a 7-character name gives 1047 bytes, and only the bytes before them are
  // compared exactly.
  const size_t tuningAt = sa.size() - (4 + 4 + a->TuningMap().FileName().size() + 8 + 128 * 8);
  for (size_t i = 0; i < tuningAt; ++i) ASSERT_EQ(sa[i], sb[i]) << "first difference at " << i;
  EXPECT_EQ(b->TuningMap().FileName(), a->TuningMap().FileName());
  EXPECT_NEAR(b->TuningMap().BaseFreq(), a->TuningMap().BaseFreq(), 1e-12);
  EXPECT_EQ(b->TuningMap().Tunes(), a->TuningMap().Tunes());
  // Neither the save nor the load may show a message.
  EXPECT_TRUE(fUi->Messages().empty());
}

TEST_F(PresetFile, AFileWithTheStreamTagIsReadAsAStream) {
  auto a = NewPreset();
  a->SetPresetName("Binary");
  a->SetSampleName("pad.wav");
  const std::string path = Folders().Presets + "bin.kvp";
  {
    TFileStream f(path, TFileMode::fmCreate);
    // Written with SaveToStream rather than SaveToFile, so the file holds the binary stream and no
    // text.
    a->SaveToStream(f);
  }
  auto b = NewPreset();
  b->LoadFromFile(path);
  EXPECT_TRUE(b->Valid());
  EXPECT_EQ(b->PresetName(), "Binary");
  // Reading the stream form opens no dialog.
  EXPECT_TRUE(fUi->FileDialogs().empty());
}

TEST_F(PresetFile, ReadingUsesTheDefaults) {
  const std::string path = Folders().Presets + "sparse.kvp";
  const std::string wav = Folders().Data + "pad.wav";
  auto write = [&](const std::string& params) {
    test::WriteFileBytes(path, "[Common]\r\nSampleName=" + wav + "\r\n[Parametrs]\r\n" + params);
  };
  struct TCase {
    const char* Line;
    int Row;
    double Expect;
  };
  // Boolean rows read 1, true, True and any other nonzero number such as -1 as on, but yes as off;
  // Pan=250 is kept as written; an unparsable or empty number gives the row's table default, which
  // these cases expect to be 100.
  const TCase cases[] = {
      {"Filter=1", piFilter, 1},         {"Filter=true", piFilter, 1},      {"Filter=True", piFilter, 1},
      {"Filter=yes", piFilter, 0},       {"Filter=0", piFilter, 0},         {"Filter=-1", piFilter, 1},
      {"Pan=250", piPan, 250},           {"Duration=abc", piDuration, 100}, {"Duration=55.5", piDuration, 55.5},
      {"Reverb Width=", piReverbWidth, 100},
  };
  for (const TCase& c : cases) {
    auto p = NewPreset();
    // Previous values that a missing key must not keep.
    for (int i = 0; i < kStoredParamCount; ++i) p->GetItem(i).SetValue(-1234);
    // Each case writes a [Parametrs] section holding only its one line, so every other row must
    // come from the table.
    write(std::string(c.Line) + "\r\n");
    TNtIniFile ini(path);
    TParamList source(fBank.get(), 44100.0f);
    TNtIniFile envs;
    // Give the file valid envelope sections.
    {
      // A full save supplies every section except Common and Parametrs, giving the sparse file the
      // envelope and tuning sections a load needs; each save asks for the sample again, hence a
      // queued name per iteration.
      auto q = NewPreset();
      q->SetSampleName("pad.wav");
      fUi->QueueFileName(fDir.File("tmp.wav"));
      ASSERT_TRUE(q->SaveToFile(fDir.File("full.kvp")));
      TNtIniFile full(fDir.File("full.kvp"));
      std::vector<std::string> sections;
      full.ReadSections(sections);
      for (const std::string& sec : sections) {
        if (sec == "Common" || sec == "Parametrs") continue;
        std::vector<std::string> keys;
        full.ReadSection(sec, keys);
        for (const std::string& k : keys) ini.WriteString(sec, k, full.ReadString(sec, k, ""));
      }
      // Writes the copied sections into path before it is loaded.
      ini.UpdateFile();
    }
    p->LoadFromFile(path);
    EXPECT_TRUE(p->Valid()) << c.Line;
    // [Common] has no PresetName key, so the loaded name is Untitled.
    EXPECT_EQ(p->PresetName(), "Untitled") << c.Line;
    EXPECT_EQ(p->GetItem(c.Row).Value(), c.Expect) << c.Line;
    // Every other row: its table default.
    for (int i = 0; i < kStoredParamCount; ++i)
      if (i != c.Row) {
        EXPECT_EQ(p->GetItem(i).Value(), kParamTable[i].Val) << c.Line << " row " << i;
      }
  }
}

TEST_F(PresetFile, AMissingSampleAsksForOneAndCancelStopsTheLoad) {
  const std::string path = Folders().Presets + "lost.kvp";
  // The named sample does not exist, so loading opens a Load Sample dialog; nothing is queued, so
  // it is cancelled.
  test::WriteFileBytes(path, "[Common]\r\nPresetName=Lost\r\nSampleName=C:\\Samples\\glass.wav\r\n"
                             "[Parametrs]\r\nPan=50\r\n");
  auto p = NewPreset();
  p->GetItem(piPan).SetValue(-7);
  p->LoadFromFile(path);  // the dialog is cancelled
  // The name is read before the sample is checked, but the parameters are not: Pan keeps -7, not
  // the file's 50, and the preset is not valid.
  EXPECT_EQ(p->PresetName(), "Lost");
  EXPECT_FALSE(p->Valid());
  EXPECT_EQ(p->GetItem(piPan).Value(), -7);
  const auto dialogs = fUi->FileDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_FALSE(dialogs[0].Save);
  EXPECT_EQ(dialogs[0].Title, "Load Sample");
  EXPECT_EQ(dialogs[0].InitialDir, Folders().Presets);
}

TEST_F(PresetFile, BadEnvelopeSectionsGiveTheReadError) {
  const std::string path = Folders().Presets + "noenv.kvp";
  // Only [Common] is written, with an existing sample, so the envelope sections are what the load
  // lacks.
  test::WriteFileBytes(path, "[Common]\r\nPresetName=X\r\nSampleName=" + Folders().Data + "pad.wav\r\n");
  auto p = NewPreset();
  // The load shows exactly one message and then throws EAbort.
  EXPECT_THROW(p->LoadFromFile(path), EAbort);
  EXPECT_FALSE(p->Valid());
  const auto messages = fUi->Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text, "An error occured while loading the Kelvane bank/preset file \"" + path +
                                  "\".\r\nInvalid Envelopes List Format!");
}

TEST_F(PresetFile, DamagedTextFilesNeverCrash) {
  // Build a valid text preset, then cut it and flip bytes: every load ends in
  // a result or a reported error.
  auto a = NewPreset();
  a->SetSampleName("pad.wav");
  const std::string path = Folders().Presets + "d.kvp";
  fUi->QueueFileName(Folders().Data + "pad2.wav");
  ASSERT_TRUE(a->SaveToFile(path));
  const std::string valid = test::ReadFileBytes(path);
  // At every 97th offset, variant 0 keeps only the bytes before it (offset 0 gives an empty file)
  // and variant 1 XORs that byte with 0x5A; any exception other than EKelvaneError fails the test.
  for (size_t step = 0; step < valid.size(); step += 97) {
    for (int variant = 0; variant < 2; ++variant) {
      std::string bytes = variant == 0 ? valid.substr(0, step) : valid;
      if (variant == 1) bytes[step] = static_cast<char>(bytes[step] ^ 0x5A);
      test::WriteFileBytes(path, bytes);
      auto p = NewPreset();
      try {
        p->LoadFromFile(path);
      } catch (const EKelvaneError&) {
      }
    }
  }
}

}  // namespace
}  // namespace kelvane
