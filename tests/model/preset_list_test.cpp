/*
 * Tests the bank file format and TPresetList, a list of presets saved as one bank file that holds
 * the presets, bank info and, at version 2, the sample data those presets use. Header and
 * sample-entry readers are checked directly on memory streams. The Bank fixture then builds
 * presets over generated WAV files, saves them, reloads them into a second list, and compares
 * preset streams and sample frames. A version 2 save packs each file sample into the bank, reports
 * start, each sample and end through the OnPack callbacks, and renames presets to a stored name
 * carrying the digest. Failed loads and saves must leave a usable bank and the old file.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/folders.h"
#include "model/param_list.h"

#include <string>
#include <vector>

#include "core/stream.h"
#include "model/bank_file_format.h"
#include "model/preset_format.h"
#include "model/preset_list.h"
#include "model/sample_manager.h"
#include "support/test_support.h"

namespace kelvane {
namespace {

// A header followed by `extra` filler bytes, with the size field adjusted by sizeDelta.
std::vector<uint8_t> HeaderBytes(uint8_t version, int32_t presets, int extra, int sizeDelta) {
  TMemoryStream s;
  TBankHeader h;
  h.Version = version;
  h.PresetCount = presets;
  // Current preset 3 with zero presets still counts as valid for the header reader, as the valid
  // case shows.
  h.CurrentPreset = 3;
  // The size field counts the header plus the filler, so sizeDelta 0 matches the real length; e.g.
  // extra 10 with sizeDelta -1 claims one byte less than is there.
  h.FileSize = kBankHeaderSize + extra + sizeDelta;
  WriteBankHeader(s, h);
  for (int i = 0; i < extra; ++i) s.WriteUInt8(0);
  return s.Bytes();
}

// Returns the EReadPreset message for bytes the header reader rejects, or an empty string when it
// accepts them; other exceptions propagate.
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
  // Byte 1 is part of the file tag, so changing it must read as an unsupported format.
  std::vector<uint8_t> badTag = HeaderBytes(2, 0, 10, 0);
  badTag[1] = 'X';
  // One byte short of a full header reads as unsupported rather than as a stream error.
  std::vector<uint8_t> shortHeader = HeaderBytes(2, 0, 0, 0);
  shortHeader.pop_back();
  // Versions 1 and 2 are read, 3 is newer and 0 unsupported; a size field off by one either way, a
  // negative preset count, or more presets than the file could hold mean corruption.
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
  // Hash bytes 0 and 19 are set and the rest left zero; a Start above 32 bits checks that the
  // offset field is 8 bytes wide.
  TSampleInfo info;
  info.Hash[0] = 0xAB;
  info.Hash[19] = 0x01;
  // StoredSampleName keeps only the file name and appends ? and the 20 hash bytes as 40 uppercase
  // hex digits, as the expected name below shows.
  info.Name = StoredSampleName("/samples/piano.wav", info.Hash);
  info.Start = 12345678901;
  info.Length = 800;
  info.SampleRate = 48000;
  TMemoryStream s;
  WriteSampleEntry(s, info);
  // One byte before the name, then the name, a 20-byte hash, an 8-byte start and two 4-byte
  // fields: for this 50-character name that is 87 bytes.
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
    // Each prefix, from 0 bytes up to one byte short, must throw EStreamError.
    TMemoryStream part(s.Memory(), cut);
    EXPECT_THROW(ReadSampleEntry(part), EStreamError) << cut;
  }
}

TEST(BankFileFormat, DigestFromSampleName) {
  bool found = false;
  // The digits after ? are read in pairs, in either letter case, into the digest bytes.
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
  // Any name containing a ? counts as stored.
  EXPECT_TRUE(IsStoredSampleName("x?1"));
  EXPECT_FALSE(IsStoredSampleName("x.wav"));
}

// ---------------------------------------------------------------- the bank

// Frames whose content depends on seed, so that files differ in digest.
std::vector<TStereo> TestFrames(int frames, int seed) {
  std::vector<TStereo> data(static_cast<size_t>(frames));
  // Left is ((i*7+seed) mod 101)/101 and right is minus ((i*3+seed) mod 89)/89, e.g. seed 1 gives
  // frame 0 = {1/101, -1/89}; different seeds give different bytes and so different digests.
  for (int i = 0; i < frames; ++i)
    data[static_cast<size_t>(i)] = {static_cast<float>((i * 7 + seed) % 101) / 101.0f,
                                    -static_cast<float>((i * 3 + seed) % 89) / 89.0f};
  return data;
}

void WriteTestWav(const std::string& path, int frames, int seed, float rate = 44100.0f) {
  const std::vector<TStereo> data = TestFrames(frames, seed);
  TFileStream f(path, TFileMode::fmCreate);
  WriteFloatWav(f, data.data(), frames, rate);
}

// Serializes a preset so presets in two banks can be compared byte for byte.
std::vector<uint8_t> PresetBytes(const TParamList& p) {
  TMemoryStream s;
  p.SaveToStream(s);
  return s.Bytes();
}

class Bank : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFoldersBase(fDir.Path().string() + "/");
    std::filesystem::create_directories(Folders().Data);
    std::filesystem::create_directories(Folders().Banks);
    // Starts empty; the one-argument constructor would look for default.kel instead.
    fBank = std::make_unique<TPresetList>(44100.0f, false);
    // The manager's link refers to the bank, so the bank is created first and destroyed last.
    fMngr = std::make_unique<TSampleMngr>(std::make_unique<TBankSampleLink>(*fBank));
    fBank->SetSampleMngr(fMngr.get());
    // The callbacks record added sample names and the pack sequence, so tests can check which
    // samples were stored and in what order.
    fBank->OnAddSample = [this](TPresetList&, const std::string& name) { fAdded.push_back(name); };
    fBank->OnPackStart = [this](TPresetList&) { fPack.push_back("start"); };
    fBank->OnPackSample = [this](TPresetList&, const std::string& name) { fPack.push_back("sample " + name); };
    fBank->OnPackEnd = [this](TPresetList&) { fPack.push_back("end"); };
  }
  void TearDown() override {
    fMngr.reset();
    fBank.reset();
    SetFoldersBase("");
  }

  // A bank with one preset per given sample file (names "P0", "P1", ...).
  void AddPresets(const std::vector<std::string>& samples) {
    for (size_t i = 0; i < samples.size(); ++i) {
      auto p = std::make_unique<TParamList>(fBank.get(), 44100.0f);
      char name[32];
      std::snprintf(name, sizeof name, "P%zu", i);
      p->SetPresetName(name);
      p->SetSampleName(samples[i]);
      // Grain level -i makes each preset's stream differ from the others.
      p->GetItem(piGrainLevel).SetValue(-static_cast<double>(i));
      fBank->AddPreset(std::move(p));
    }
  }

  std::string BankPath(const std::string& name) const { return Folders().Banks + name; }

  // Collects message texts so the first one can be shown when an expectation fails.
  std::vector<std::string> MessageTexts() {
    std::vector<std::string> texts;
    for (const auto& m : fUi->Messages()) texts.push_back(m.Text);
    return texts;
  }

  test::TempDir fDir;
  test::ScriptedUi fUi;
  std::unique_ptr<TPresetList> fBank;
  std::unique_ptr<TSampleMngr> fMngr;
  std::vector<std::string> fAdded;
  std::vector<std::string> fPack;
};

TEST_F(Bank, CreationWithoutTheDefaultBankReportsIt) {
  // Banks is empty, so the one-argument constructor finds no default.kel: it sets Error, keeps no
  // presets and shows one error message, yet FileName still points at the default path.
  TPresetList bank(44100.0f);
  EXPECT_TRUE(bank.Error());
  EXPECT_EQ(bank.Count(), 0);
  EXPECT_EQ(bank.CurrentPreset(), nullptr);
  ASSERT_EQ(fUi->Messages().size(), 1u);
  EXPECT_EQ(fUi->Messages()[0].Text,
            "This plugin has failed to start because \"default.kel\" was not found. Re-installing the plugin may fix "
            "this problem.");
  EXPECT_EQ(fUi->Messages()[0].Caption, "Kelvane - Error");
  EXPECT_EQ(bank.FileName(), Folders().Banks + "default.kel");
}

TEST_F(Bank, SaveAndLoadKeepPresetsEnvelopesTuningAndSamples) {
  WriteTestWav(Folders().Data + "a.wav", 300, 1);
  WriteTestWav(Folders().Data + "b.wav", 120, 2, 48000.0f);
  // Presets 0 and 2 share a.wav, and b.wav is at 48000 Hz, so its rate must survive.
  AddPresets({"a.wav", "b.wav", "a.wav"});
  TParamList& p1 = *fBank->GetItem(1);
  TEnvelope& env = p1.EnvList().GetEnvelope(10);
  env.SetFlags(efUsed | efInfLoop);
  TEnvNode n = env.GetNode(1);
  n.Value = 0.77;
  env.SetNode(1, n);
  TNtIniFile tuning;
  tuning.WriteString("TuningMap", "note 61", "6150");
  p1.TuningMap().LoadFromIni(tuning);
  fBank->BankInfo().WriteString("{\\rtf1 about this bank}");
  const std::string path = BankPath("mine.kel");
  // Saving at the default version packs both samples and rewrites the presets' sample names in
  // place.
  fBank->SaveToFile(path);

  // Packing stored both files and renamed the presets.
  EXPECT_EQ(fBank->SampleMap().size(), 2u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(IsStoredSampleName(fBank->GetItem(i)->SampleName())) << i;
  // Both presets using a.wav end up with the same stored name.
  EXPECT_EQ(fBank->GetItem(0)->SampleName(), fBank->GetItem(2)->SampleName());
  std::vector<std::vector<uint8_t>> saved;
  for (int i = 0; i < 3; ++i) saved.push_back(PresetBytes(*fBank->GetItem(i)));

  TPresetList other(44100.0f, false);
  // A bare file name is looked up in the Banks folder, and FileName becomes the full path.
  ASSERT_TRUE(other.LoadFromFile("mine.kel"));
  EXPECT_EQ(other.FileName(), path);
  EXPECT_EQ(other.GetShortFileName(), "mine.kel");
  EXPECT_EQ(other.Version(), 2);
  ASSERT_EQ(other.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PresetBytes(*other.GetItem(i)), saved[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(std::string(other.BankInfo().Bytes().begin(), other.BankInfo().Bytes().end()),
            "{\\rtf1 about this bank}");
  EXPECT_EQ(other.GetItem(1)->TuningMap().GetRelativeTune(61), 6150);
  EXPECT_EQ(other.GetItem(1)->EnvList().GetEnvelope(10).GetNode(1).Value, 0.77);
  // Sample data: exactly the frames of the files, with their rates.
  const struct {
    int Preset, Frames, Seed;
    float Rate;
  } samples[] = {{0, 300, 1, 44100.0f}, {1, 120, 2, 48000.0f}};
  for (const auto& smp : samples) {
    const TSampleInfo* info = other.GetSampleInfo(other.GetItem(smp.Preset)->SampleName());
    ASSERT_NE(info, nullptr);
    // Length is in bytes, 8 per stereo float frame, e.g. 300 frames give 2400.
    EXPECT_EQ(info->Length, smp.Frames * 8);
    EXPECT_EQ(info->SampleRate, smp.Rate);
    std::vector<TStereo> frames(static_cast<size_t>(smp.Frames));
    ASSERT_TRUE(other.GetSample(frames.data(), *info));
    const std::vector<TStereo> expected = TestFrames(smp.Frames, smp.Seed);
    // GetSample must return exactly the bytes of the original frames.
    EXPECT_EQ(std::memcmp(frames.data(), expected.data(), frames.size() * 8), 0);
  }
  // MessageTexts()[0] is only evaluated when the expectation fails, that is, when there is a
  // message.
  EXPECT_TRUE(fUi->Messages().empty()) << MessageTexts()[0];
}

TEST_F(Bank, SharedSampleIsStoredOnceAndNoPackWhenAllAreStored) {
  WriteTestWav(Folders().Data + "a.wav", 500, 3);
  AddPresets({"a.wav", "a.wav"});
  const std::string path = BankPath("shared.kel");
  fBank->SaveToFile(path);
  // OnPackSample fires once per preset using the sample, twice here, though the data is stored
  // once.
  EXPECT_EQ(fPack, (std::vector<std::string>{"start", "sample a.wav", "sample a.wav", "end"}));
  ASSERT_EQ(fBank->SampleMap().size(), 1u);
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(path));
  // The sample data starts at MapOffset and ends the file: 500 frames of 8 bytes.
  EXPECT_EQ(size, fBank->MapOffset() + 500 * 8);
  // Everything stored: saving again packs nothing.
  fPack.clear();
  // Every name is already stored, so there is nothing to pack: no pack events fire and the file
  // size stays the same.
  fBank->SaveToFile(path);
  EXPECT_TRUE(fPack.empty());
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(path)), size);
}

TEST_F(Bank, AddingStoredContentUnderAnotherNameAddsNoData) {
  WriteTestWav(Folders().Data + "first.wav", 200, 4);
  // A byte-identical copy has the same digest, so both presets share one entry named after the
  // first file packed.
  std::filesystem::copy_file(Folders().Data + "first.wav", Folders().Data + "copy.wav");
  AddPresets({"first.wav", "copy.wav"});
  const std::string path = BankPath("dup.kel");
  fBank->SaveToFile(path);
  ASSERT_EQ(fBank->SampleMap().size(), 1u);
  const std::string stored = fBank->SampleMap()[0]->Name;
  EXPECT_EQ(stored.substr(0, stored.find('?')), "first.wav");
  EXPECT_EQ(fBank->GetItem(1)->SampleName(), stored);

  // Loading the copy again, with preset 0 current: no data, the existing name.
  const auto sizeBefore = std::filesystem::file_size(path);
  fBank->SetCurrentPresetNum(0);
  fAdded.clear();
  // AddSample returns false when the content is already stored: the file does not grow,
  // OnAddSample still reports the existing stored name, and the current preset takes it.
  EXPECT_FALSE(fBank->AddSample(Folders().Data + "copy.wav"));
  EXPECT_EQ(std::filesystem::file_size(path), sizeBefore);
  EXPECT_EQ(fAdded, std::vector<std::string>{stored});
  EXPECT_EQ(fBank->GetItem(0)->SampleName(), stored);
}

TEST_F(Bank, AddSampleAppendsToTheBankFile) {
  WriteTestWav(Folders().Data + "small.wav", 10, 5);
  WriteTestWav(Folders().Data + "large.wav", 5000, 6);
  AddPresets({"small.wav"});
  const std::string path = BankPath("grow.kel");
  fBank->SaveToFile(path);
  const int64_t before = static_cast<int64_t>(std::filesystem::file_size(path));
  // A sample much larger than the stored data goes in behind it.
  ASSERT_TRUE(fMngr->LoadSample("large.wav"));
  ASSERT_EQ(fBank->SampleMap().size(), 2u);
  const TSampleInfo& added = *fBank->SampleMap()[1];
  EXPECT_EQ(added.Start, 10 * 8);
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(path)), before + 5000 * 8);
  EXPECT_EQ(fAdded.back(), added.Name);
  std::vector<TStereo> frames(5000);
  ASSERT_TRUE(fBank->GetSample(frames.data(), added));
  EXPECT_EQ(std::memcmp(frames.data(), TestFrames(5000, 6).data(), frames.size() * 8), 0);
  // The header's size field follows: the file still loads.
  fBank->GetItem(0)->SetSampleName(added.Name);
  TPresetList other(44100.0f, false);
  EXPECT_TRUE(other.LoadFromFile(path));
}

TEST_F(Bank, SaveAsCopiesOnlyUsedDataWithOffsetsFromZero) {
  WriteTestWav(Folders().Data + "x.wav", 100, 7);
  WriteTestWav(Folders().Data + "y.wav", 60, 8);
  WriteTestWav(Folders().Data + "z.wav", 40, 9);
  AddPresets({"x.wav", "y.wav", "z.wav"});
  fBank->SaveToFile(BankPath("first.kel"));
  ASSERT_EQ(fBank->SampleMap().size(), 3u);
  // Drop the first preset: its sample is no longer used.
  const std::string yName = fBank->GetItem(1)->SampleName();
  const std::string zName = fBank->GetItem(2)->SampleName();
  fBank->DeletePreset(0);
  fBank->SaveToFile(BankPath("second.kel"));
  ASSERT_EQ(fBank->SampleMap().size(), 2u);
  EXPECT_EQ(fBank->SampleMap()[0]->Name, yName);
  EXPECT_EQ(fBank->SampleMap()[0]->Start, 0);
  EXPECT_EQ(fBank->SampleMap()[1]->Name, zName);
  EXPECT_EQ(fBank->SampleMap()[1]->Start, 60 * 8);
  EXPECT_EQ(fBank->FileName(), BankPath("second.kel"));
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(BankPath("second.kel"))),
            fBank->MapOffset() + (60 + 40) * 8);
  // No file with a _tmp suffix may be left next to the new bank.
  EXPECT_FALSE(std::filesystem::exists(BankPath("second.kel_tmp")));
  // The dropped entry is gone, so adding x again stores it anew and reads it back right.
  ASSERT_TRUE(fMngr->LoadSample("x.wav"));
  const TSampleInfo* x = fBank->SampleMap().back().get();
  std::vector<TStereo> frames(100);
  ASSERT_TRUE(fBank->GetSample(frames.data(), *x));
  EXPECT_EQ(std::memcmp(frames.data(), TestFrames(100, 7).data(), 800), 0);
}

TEST_F(Bank, HeaderFieldsAreChecked) {
  AddPresets({"none.wav"});
  fBank->SetCurrentPresetNum(0);
  fBank->SaveToFile(BankPath("h.kel"));
  const std::string valid = test::ReadFileBytes(BankPath("h.kel"));
  // Writes a raw int32 at a byte offset, in host byte order, to patch a single header field.
  auto put32 = [](std::string& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); };
  struct TCase {
    const char* What;
    std::string Bytes;
    std::string Reason;  // "" loads
  };
  std::string sizeShort = valid, offset16 = valid, current3 = valid, v3 = valid, v266 = valid;
  // The offsets used are byte 4 for the version, 9 for the current preset, 13 for the size field
  // and 17 for the data offset.
  put32(sizeShort, 13, static_cast<int32_t>(valid.size()) - 1);
  put32(offset16, 17, 16);
  put32(current3, 9, 3);
  v3[4] = 3;
  const TCase cases[] = {
      {"size field one byte short", sizeShort, "The file is corrupted."},
      {"data offset 16", offset16, "The file is corrupted."},
      {"new version", v3, "The file is a new version of Kelvane."},
      {"16 bytes", valid.substr(0, 16), "The file is an unsupported format."},
      {"current preset 3 in the file", current3, ""},
  };
  for (const TCase& c : cases) {
    fUi->Clear();
    const std::string path = BankPath("case.kel");
    test::WriteFileBytes(path, c.Bytes);
    TPresetList bank(44100.0f, false);
    // A stale current index of 5 must not survive a load.
    bank.SetCurrentPresetNum(5);
    const bool ok = bank.LoadFromFile(path);
    EXPECT_EQ(ok, c.Reason.empty()) << c.What;
    if (c.Reason.empty()) {
      // The stored current preset 3 lies outside the one-preset bank, and the loaded bank ends at
      // 0.
      EXPECT_EQ(bank.CurrentPresetNum(), 0);
      EXPECT_TRUE(fUi->Messages().empty()) << c.What << (fUi->Messages().empty() ? "" : fUi->Messages()[0].Text);
    } else {
      ASSERT_EQ(fUi->Messages().size(), 1u) << c.What;
      // Each rejection gives one message: the fixed prefix with the path, then CRLF and the
      // reason.
      EXPECT_EQ(fUi->Messages()[0].Text,
                "An error occured while loading the Kelvane bank file \"" + path + "\".\r\n" + c.Reason)
          << c.What;
    }
  }
}

TEST_F(Bank, MissingAndBusyFiles) {
  // The message shows the path as given, not the path inside Banks.
  EXPECT_FALSE(fBank->LoadFromFile("nothing.kel"));
  ASSERT_EQ(fUi->Messages().size(), 1u);
  EXPECT_EQ(fUi->Messages()[0].Text,
            "An error occured while loading the Kelvane bank file \"nothing.kel\".\r\nFile not found.");
  fUi->Clear();
  AddPresets({"none.wav"});
  fBank->SaveToFile(BankPath("busy.kel"));
  {
    // An exclusive writer held open makes the file busy; the message is checked after the scope
    // has closed it.
    TFileStream writer(BankPath("busy.kel"), TFileMode::fmOpenReadWrite, TFileShare::fmShareExclusive);
    TPresetList other(44100.0f, false);
    EXPECT_FALSE(other.LoadFromFile(BankPath("busy.kel")));
  }
  ASSERT_EQ(fUi->Messages().size(), 1u);
  EXPECT_NE(fUi->Messages()[0].Text.find("This file is busy with other process."), std::string::npos);
  EXPECT_EQ(fUi->Messages()[0].Icon, TMsgIcon::miError);
}

TEST_F(Bank, LoadPresetRenamesADuplicateName) {
  AddPresets({"none.wav", "none.wav", "none.wav"});
  fBank->GetItem(0)->SetPresetName("Pad");
  fBank->GetItem(1)->SetPresetName("Pad(1)");
  fBank->GetItem(2)->SetPresetName("Lead");
  // A preset with no bank, saved as a raw stream, to be loaded over a bank slot.
  TParamList file(nullptr, 44100.0f);
  file.SetPresetName("Pad");
  const std::string path = fDir.File("pad.kvp");
  {
    TFileStream f(path, TFileMode::fmCreate);
    file.SaveToStream(f);
  }
  fBank->SetCurrentPresetNum(2);
  // Pad and Pad(1) are taken, so loading Pad into slot 2 gives the first free suffix, Pad(2), and
  // a message saying so.
  fBank->LoadPreset(path);
  EXPECT_EQ(fBank->GetItem(2)->PresetName(), "Pad(2)");
  ASSERT_EQ(fUi->Messages().size(), 1u);
  EXPECT_EQ(fUi->Messages()[0].Text, "Preset with name \"Pad\" already exists!\r\nPreset name replaced on \"Pad(2)\".");
  // Loading over the preset that has the name keeps it.
  fUi->Clear();
  fBank->SetCurrentPresetNum(0);
  // Slot 0 itself holds Pad, so loading Pad over it is no clash: there is no rename and no
  // message.
  fBank->LoadPreset(path);
  EXPECT_EQ(fBank->GetItem(0)->PresetName(), "Pad");
  EXPECT_TRUE(fUi->Messages().empty());
}

TEST_F(Bank, PresetListOperations) {
  AddPresets({"none.wav", "none.wav", "none.wav"});
  int events = 0;
  fBank->OnPresetIndexChange = [&](TPresetList&) { ++events; };
  // Out-of-range indexes are clamped, 7 to the last index 2 and -4 to 0; each of the three calls
  // fires OnPresetIndexChange, even the one that repeats index 2.
  fBank->SetCurrentPresetNum(7);
  EXPECT_EQ(fBank->CurrentPresetNum(), 2);
  fBank->SetCurrentPresetNum(2);
  fBank->SetCurrentPresetNum(-4);
  EXPECT_EQ(fBank->CurrentPresetNum(), 0);
  EXPECT_EQ(events, 3);
  EXPECT_FALSE(fBank->CanPrevPreset());
  // NextPreset stops at the last preset and, as the unchanged event count shows, does not fire
  // OnPresetIndexChange.
  fBank->NextPreset();
  fBank->NextPreset();
  fBank->NextPreset();
  EXPECT_EQ(fBank->CurrentPresetNum(), 2);
  EXPECT_FALSE(fBank->CanNextPreset());
  EXPECT_EQ(events, 3);
  fBank->SetCurrentPresetNum(0);
  // The clone goes right after its source, at index 1, so P2 moves to index 3; IndexOfPreset is
  // case-sensitive.
  EXPECT_EQ(fBank->ClonePreset(fBank->GetItem(0)), 1);
  EXPECT_EQ(fBank->GetItem(1)->PresetName(), "Clone of P0");
  EXPECT_EQ(fBank->IndexOfPreset("P2"), 3);
  EXPECT_EQ(fBank->IndexOfPreset("p2"), -1);
  fBank->MovePreset(3, 0);
  EXPECT_EQ(fBank->GetItem(0)->PresetName(), "P2");
  // GetItem returns nullptr when out of range, while DeletePreset throws EKelvaneError.
  EXPECT_EQ(fBank->GetItem(8), nullptr);
  EXPECT_THROW(fBank->DeletePreset(9), EKelvaneError);
}

TEST_F(Bank, AFailedLoadLeavesASafeEmptyBankThatNeverWritesIntoTheFile) {
  WriteTestWav(Folders().Data + "a.wav", 100, 10);
  WriteTestWav(Folders().Data + "b.wav", 80, 11);
  AddPresets({"a.wav"});
  const std::string path = BankPath("victim.kel");
  fBank->SaveToFile(path);
  // Damage the preset part: the load fails after the bank was cleared.
  std::string bytes = test::ReadFileBytes(path);
  // Finds the first preset's tag in the file and sets the byte after it, which this test treats as
  // the preset version, to 9, so the load fails after the bank has been cleared.
  const size_t presetAt = bytes.find("\xA4KVP");
  ASSERT_NE(presetAt, std::string::npos);
  bytes[presetAt + 4] = 9;  // preset version 9
  test::WriteFileBytes(path, bytes);
  EXPECT_FALSE(fBank->LoadFromFile(path));
  EXPECT_EQ(fUi->Messages().size(), 1u);
  // After the failure the bank is empty, has no current preset and no longer describes the file on
  // disk.
  EXPECT_EQ(fBank->Count(), 0);
  EXPECT_EQ(fBank->CurrentPreset(), nullptr);
  EXPECT_FALSE(fBank->DescribesFile());
  int events = 0;
  fBank->OnPresetIndexChange = [&](TPresetList&) { ++events; };
  // On an empty bank the index stays 0 and no event fires; Next and Prev do nothing.
  fBank->SetCurrentPresetNum(3);
  EXPECT_EQ(fBank->CurrentPresetNum(), 0);
  EXPECT_EQ(events, 0);
  fBank->NextPreset();
  fBank->PrevPreset();
  EXPECT_EQ(fBank->GetSampleInfo("a.wav?" + std::string(40, '0')), nullptr);

  // A sample added now stays in memory: the file is not touched.
  ASSERT_TRUE(fMngr->LoadSample("b.wav"));
  EXPECT_EQ(test::ReadFileBytes(path), bytes);
  ASSERT_EQ(fBank->SampleMap().size(), 1u);
  std::vector<TStereo> frames(80);
  ASSERT_TRUE(fBank->GetSample(frames.data(), *fBank->SampleMap()[0]));
  EXPECT_EQ(std::memcmp(frames.data(), TestFrames(80, 11).data(), 640), 0);

  // A preset loaded into the empty bank gets a slot; saving writes a whole bank.
  TParamList file(nullptr, 44100.0f);
  file.SetPresetName("Rescued");
  file.SetSampleName(fBank->SampleMap()[0]->Name);
  {
    TFileStream f(fDir.File("r.kvp"), TFileMode::fmCreate);
    file.SaveToStream(f);
  }
  // The loaded preset takes a new slot in the empty bank, and saving writes a full bank that
  // includes the in-memory sample.
  fBank->LoadPreset(fDir.File("r.kvp"));
  ASSERT_EQ(fBank->Count(), 1);
  fBank->SaveToFile(BankPath("rescued.kel"));
  TPresetList other(44100.0f, false);
  ASSERT_TRUE(other.LoadFromFile(BankPath("rescued.kel")));
  ASSERT_EQ(other.SampleMap().size(), 1u);
  ASSERT_TRUE(other.GetSample(frames.data(), *other.SampleMap()[0]));
  EXPECT_EQ(std::memcmp(frames.data(), TestFrames(80, 11).data(), 640), 0);
}

TEST_F(Bank, MakeNewStoresTheDefaultSample) {
  WriteTestWav(Folders().Data + "default.wav", 64, 12);
  // MakeNew replaces the old content at this path.
  test::WriteFileBytes(BankPath("new.kel"), "old content");
  // The new bank holds one - Default - preset whose sample, default.wav from Data, is stored at
  // Start 0.
  ASSERT_TRUE(fBank->MakeNew(BankPath("new.kel")));
  ASSERT_EQ(fBank->Count(), 1);
  ASSERT_EQ(fBank->SampleMap().size(), 1u);
  EXPECT_EQ(fBank->GetItem(0)->PresetName(), "- Default -");
  EXPECT_EQ(fBank->GetItem(0)->SampleName(), fBank->SampleMap()[0]->Name);
  EXPECT_EQ(fBank->SampleMap()[0]->Start, 0);
  TPresetList other(44100.0f, false);
  ASSERT_TRUE(other.LoadFromFile(BankPath("new.kel")));
  // The default sample is already the loaded file: a second new bank still stores it.
  ASSERT_TRUE(fBank->MakeNew(BankPath("again.kel")));
  EXPECT_EQ(fBank->GetItem(0)->SampleName(), fBank->SampleMap()[0]->Name);
  EXPECT_TRUE(fUi->Messages().empty());
}

TEST_F(Bank, MakeNewWithoutTheDefaultSampleKeepsTheFileNameAndSaysSo) {
  // Without default.wav in Data, MakeNew returns false, but the bank keeps its one preset with the
  // plain name, resolves the file name into Banks and shows a message naming the sample.
  EXPECT_FALSE(fBank->MakeNew("empty.kel"));
  EXPECT_EQ(fBank->FileName(), BankPath("empty.kel"));
  ASSERT_EQ(fBank->Count(), 1);
  EXPECT_EQ(fBank->GetItem(0)->SampleName(), "default.wav");
  ASSERT_EQ(fUi->Messages().size(), 1u);
  EXPECT_NE(fUi->Messages()[0].Text.find("default.wav"), std::string::npos);
}

TEST_F(Bank, VersionOneBanksRoundTrip) {
  WriteTestWav(Folders().Data + "a.wav", 10, 13);
  AddPresets({"a.wav", "a.wav"});
  // Version 1 banks do not pack: no pack events fire, names stay plain, and byte 4 of the file
  // holds the version.
  fBank->SetVersion(1);
  fBank->SaveToFile(BankPath("v1.kel"));
  EXPECT_TRUE(fPack.empty());
  EXPECT_EQ(fBank->GetItem(0)->SampleName(), "a.wav");
  const std::string bytes = test::ReadFileBytes(BankPath("v1.kel"));
  EXPECT_EQ(bytes[4], 1);
  TPresetList other(44100.0f, false);
  ASSERT_TRUE(other.LoadFromFile(BankPath("v1.kel")));
  EXPECT_EQ(other.Version(), 1);
  ASSERT_EQ(other.Count(), 2);
  EXPECT_EQ(PresetBytes(*other.GetItem(1)), PresetBytes(*fBank->GetItem(1)));
}

TEST_F(Bank, AFailedSaveLeavesTheOldFile) {
  WriteTestWav(Folders().Data + "a.wav", 50, 14);
  // 200000 frames are 1.6 MB, far more than the limit set below allows.
  WriteTestWav(Folders().Data + "big.wav", 200000, 15);
  AddPresets({"a.wav"});
  const std::string path = BankPath("keep.kel");
  fBank->SaveToFile(path);
  const std::string before = test::ReadFileBytes(path);

  // A full disk: the process may not write more than a little past the old size.
  AddPresets({"big.wav"});
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // SIGXFSZ is ignored, so going over the file size limit makes the write fail with an error
  // instead of ending the process; the previous handler is put back afterwards.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit small = old;
  // Files written by the process may grow only 4096 bytes past the old bank's size.
  small.rlim_cur = before.size() + 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool failed = false;
  try {
    fBank->SaveToFile(path);
  } catch (const EKelvaneError&) {
    failed = true;
  }
  // The limit and the handler are restored right after the save, whatever its outcome.
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_TRUE(failed);
  EXPECT_EQ(test::ReadFileBytes(path), before);
  // Only keep.kel may remain in Banks, so no temporary file is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(Folders().Banks))
    EXPECT_EQ(entry.path().filename().string(), "keep.kel") << "left behind";
  // The bank still describes the old file.
  TPresetList other(44100.0f, false);
  EXPECT_TRUE(other.LoadFromFile(path));
  std::vector<TStereo> frames(50);
  // The bank in memory still reads its sample from the old file.
  const TSampleInfo* info = fBank->GetSampleInfo(fBank->GetItem(0)->SampleName());
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(fBank->GetSample(frames.data(), *info));

  // An unwritable folder (only meaningful when permissions apply to us).
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(Folders().Banks.c_str(), 0555), 0);
    EXPECT_THROW(fBank->SaveToFile(path), EKelvaneError);
    chmod(Folders().Banks.c_str(), 0755);
    EXPECT_EQ(test::ReadFileBytes(path), before);
  }
}

TEST_F(Bank, DamagedBanksNeverCrash) {
  WriteTestWav(Folders().Data + "a.wav", 30, 16);
  AddPresets({"a.wav", "a.wav"});
  fBank->BankInfo().WriteString("info");
  const std::string path = BankPath("d.kel");
  fBank->SaveToFile(path);
  const std::string valid = test::ReadFileBytes(path);
  // At every 37th offset, the file is either cut there or has one bit flipped, chosen by at % 8;
  // the load may succeed silently or fail with exactly one message.
  for (size_t at = 0; at < valid.size(); at += 37) {
    for (int variant = 0; variant < 2; ++variant) {
      std::string bytes = variant == 0 ? valid.substr(0, at) : valid;
      if (variant == 1) bytes[at] = static_cast<char>(bytes[at] ^ (1 << (at % 8)));
      test::WriteFileBytes(path, bytes);
      fUi->Clear();
      TPresetList bank(44100.0f, false);
      const bool ok = bank.LoadFromFile(path);
      EXPECT_LE(fUi->Messages().size(), ok ? 0u : 1u) << at;
      if (!ok) {
        EXPECT_EQ(fUi->Messages().size(), 1u) << at;
      }
      // Whatever loaded can be read without reading past anything.
      for (const auto& info : bank.SampleMap()) {
        std::vector<uint8_t> buffer(static_cast<size_t>(info->Length));
        bank.GetSample(buffer.data(), *info);
      }
    }
  }
}

}  // namespace
}  // namespace kelvane

// ---------------------------------------------------------------- the shipped content

#include <set>

namespace kelvane {
namespace {

TEST(DefaultContent, TheShippedBankShowsWhatTheEngineDoes) {
  // KELVANE_BUNDLE_DIR comes from the build, and the test is skipped when the content was not
  // generated.
  const std::string base = std::string(KELVANE_BUNDLE_DIR) + "/";
  if (!std::filesystem::exists(base + "banks/default.kel")) GTEST_SKIP() << "content not generated in this build";
  test::ScriptedUi ui;
  // The base is only needed while the constructor loads default.kel, so it is reset at once.
  SetFoldersBase(base);
  TPresetList bank(44100.0f);
  SetFoldersBase("");
  ASSERT_FALSE(bank.Error());
  EXPECT_EQ(bank.Version(), 2);
  EXPECT_GE(bank.Count(), 16);
  std::set<int> distortions;
  std::set<std::string> names;
  bool tuned = false, looped = false, syncedDelay = false, cutoffEnvelope = false, keyTracked = false;
  // Collects what the shipped presets use: unique names, resolvable samples, the distortion types
  // of presets with distortion on, and at least one non-default tuning, synced delay, key-tracked
  // filter, used envelope 16 with the filter on, and looped envelope.
  for (int i = 0; i < bank.Count(); ++i) {
    const TParamList& p = *bank.GetItem(i);
    EXPECT_TRUE(names.insert(p.PresetName()).second) << p.PresetName();
    const TSampleInfo* info = bank.GetSampleInfo(p.SampleName());
    ASSERT_NE(info, nullptr) << p.PresetName();
    if (p.GetItem(piDistortion).Value() > 0) distortions.insert(static_cast<int>(p.GetItem(piDistortionType).Value()));
    tuned |= p.TuningMap().FileName() != "Default";
    syncedDelay |= p.GetItem(piDelay).Value() > 0.5 && p.GetItem(piDelayTempoSync).Value() > 0.5;
    keyTracked |= p.GetItem(piFilterLinkToPitch).Value() > 0.5;
    cutoffEnvelope |= p.EnvList().GetEnvelope(16).Used() && p.GetItem(piFilter).Value() > 0.5;
    // Envelope 0 counts as looped even when it is not marked used, while the others count only
    // when used.
    for (int e = 0; e < p.EnvList().Count(); ++e)
      looped |= (e == 0 || p.EnvList().GetEnvelope(e).Used()) && p.EnvList().GetEnvelope(e).Looped();
  }
  // Eleven distinct distortion types must appear among presets with distortion above 0.
  EXPECT_EQ(distortions.size(), 11u);
  EXPECT_TRUE(tuned);
  EXPECT_TRUE(looped);
  EXPECT_TRUE(syncedDelay);
  EXPECT_TRUE(cutoffEnvelope);
  EXPECT_TRUE(keyTracked);
  // The stored sample is readable whole.
  const TSampleInfo& info = *bank.SampleMap().front();
  std::vector<uint8_t> data(static_cast<size_t>(info.Length));
  EXPECT_TRUE(bank.GetSample(data.data(), info));
  // More than 44100 * 8 bytes is over one second of stereo float frames at 44100 Hz.
  EXPECT_GT(info.Length, 44100 * 8);
  EXPECT_TRUE(ui->Messages().empty());
}

}  // namespace
}  // namespace kelvane
