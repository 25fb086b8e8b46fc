/*
 * Tests the render tool's Kelvane state helpers. A full parameter name and a typed value become a
 * normalised setting with its display text, which is checked against the model's own parameter
 * list, and bad names and values must raise EHostError with a readable message. A fixture fills a
 * temporary plug-in folder with a bank so that preset listing, chunk building and preset lookup by
 * number or name can run against it. The banks folder is derived from the plug-in library's path.
 */
#include "kelvane_state.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/folders.h"
#include "core/stream.h"
#include "model/counted_string.h"
#include "model/param_list.h"
#include "model/preset_list.h"
#include "support/test_support.h"

namespace kelvane::render {
namespace {

TEST(KelvaneState, ParameterSettingsUseFullNamesAndTheModelsConversion) {
  TParamList list;
  struct TCase {
    const char* Name;
    const char* Value;
    const char* Shown;
    // The plain value the model must hold after SetVstValue of the returned normalised value.
    double Plain;
  } cases[] = {
      {"Filter Cutoff", "800", "800.0 Hz", 800},
      {"filter cutoff", "800 Hz", "800.0 Hz", 800},
      {"Filter Cutoff", "1,000 Hz", "1,000 Hz", 1000},
      {"Filter Cutoff", "20000", "20,000 Hz", 20000},
      {"Filter Type", "bp 12 db/oct", "BP 12 dB/Oct", 4},
      {"Filter Type", "3", "HP 24 dB/Oct", 3},
      {"Filter", "On", "on", 1},
      {"Coarse Pitch", "-12", "-12 semitones", -12},
      {"Filter", "@1", "on", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + "=" + c.Value);
    // The table shows names matched in any letter case, and values given with or without their
    // unit, with a thousands separator, as a choice text in any case, or as a choice number.
    TKelvaneSetting s = KelvaneParamSetting(c.Name, c.Value);
    ASSERT_GE(s.Index, 0);
    EXPECT_EQ(KelvaneParamName(s.Index), list[s.Index].Name());
    EXPECT_EQ(s.Shown, c.Shown);
    // The display text must also follow from the normalised value alone, so both ways of showing a
    // setting agree.
    EXPECT_EQ(KelvaneParamShown(s.Index, s.Normalised), c.Shown);
    list[s.Index].SetVstValue(s.Normalised);
    // The tolerance is relative plus a small floor: 1000 allows 0.1 + 1e-6, -12 allows 0.0012 +
    // 1e-6.
    EXPECT_NEAR(list[s.Index].Value(), c.Plain, std::abs(c.Plain) * 1e-4 + 1e-6);
  }
  struct TBad {
    const char* Name;
    const char* Value;
    const char* Message;
  } bad[] = {
      {"Cutoff", "800", "no parameter named"},
      {"Filter Cutoff", "5", "from 20 to 20000"},
      {"Filter Cutoff", "loud", "not a value"},
      {"Filter Type", "Notch", "one of: LP 12 dB/Oct"},
      {"Filter", "maybe", "one of: off, on"},
      {"Filter", "@2", "between @0 and @1"},
  };
  for (const TBad& c : bad) {
    SCOPED_TRACE(c.Value);
    try {
      KelvaneParamSetting(c.Name, c.Value);
      // Reached only when no exception was thrown.
      ADD_FAILURE() << "no error";
    } catch (const EHostError& e) {
      // Only a fragment of the message is matched, so the wording around it may change.
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
  }
}

// A plug-in folder with a small version-1 bank "test.kel" of three presets.
class KelvaneBank : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(fDir.Path() / "banks");
    // The presets name sample files of the data folder, which must exist when they load.
    std::filesystem::create_directories(fDir.Path() / "data");
    // Four bytes are enough to make the files exist; their content is not read by these tests.
    test::WriteFileBytes(fDir.File("data/default.wav"), "RIFF");
    test::WriteFileBytes(fDir.File("data/lead.wav"), "RIFF");
    // Points the folder lookup at the temporary plug-in folder, so bank and sample names resolve
    // inside it.
    SetFoldersBase(fDir.Path().string() + "/");
    TPresetList bank(44100.0f, false);
    bank.SetVersion(1);
    // Slots in order: 0 Pad, 1 Lead, 2 Bass; only Lead gets a sample name, which the chunk test
    // reads back.
    for (const char* name : {"Pad", "Lead", "Bass"}) bank.AddNewPresetSlot().SetPresetName(name);
    bank.GetItem(1)->SetSampleName("lead.wav");
    bank.SaveToFile(fDir.File("banks/test.kel"));
  }
  std::string Plugin() const { return fDir.File("Kelvane.so"); }

  // Declared before fDir, so the quiet UI is installed before the folder is made and is restored
  // only after the folder has been removed.
  test::ScriptedUi fUi;
  test::TempDir fDir;
};

TEST_F(KelvaneBank, ListsThePresetsOfABank) {
  EXPECT_EQ(KelvaneBankPresets(Plugin(), "test.kel"), (std::vector<std::string>{"Pad", "Lead", "Bass"}));
  // A full path works as well as a bare bank name.
  EXPECT_EQ(KelvaneBankPresets(Plugin(), fDir.File("banks/test.kel")).size(), 3u);
  EXPECT_THROW(KelvaneBankPresets(Plugin(), "missing.kel"), EHostError);
}

TEST_F(KelvaneBank, ChunkNamesTheBankThePresetNumberAndCarriesThePresetStream) {
  // Preset "1" is the second slot, Lead.
  std::string chunk = BuildKelvaneChunk(Plugin(), "test.kel", "1");
  TMemoryStream in(chunk.data(), static_cast<int64_t>(chunk.size()));
  // The chunk is read back field by field: a 0xA4 byte, the letters KCH, the bank name as a
  // counted string, the preset number as Int32, then the preset stream, with nothing after it.
  EXPECT_EQ(in.ReadUInt8(), 0xA4);
  char kch[3];
  in.ReadBuffer(kch, 3);
  EXPECT_EQ(std::string(kch, 3), "KCH");
  EXPECT_EQ(ReadCountedString(in), "test.kel");
  EXPECT_EQ(in.ReadInt32(), 1);
  TParamList preset;
  preset.LoadFromStream(in, "chunk");
  EXPECT_EQ(preset.PresetName(), "Lead");
  EXPECT_EQ(preset.SampleName(), "lead.wav");
  EXPECT_EQ(in.Position(), in.Size());

  // By name, also in other letter case; numbers and names that are not there.
  EXPECT_EQ(BuildKelvaneChunk(Plugin(), "test.kel", "Lead"), chunk);
  EXPECT_EQ(BuildKelvaneChunk(Plugin(), "test.kel", "lEAD"), chunk);
  // 3 is one past the last slot, and the last number does not fit in 32 bits.
  for (const char* bad : {"3", "-1", "Organ", "99999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(BuildKelvaneChunk(Plugin(), "test.kel", bad), EHostError);
  }
}

TEST(KelvaneState, BanksFolderLiesBesideThePlugin) {
  EXPECT_EQ(KelvaneBanksFolder("/opt/x/Kelvane/Kelvane.so"), "/opt/x/Kelvane/banks/");
  // A bare file name gives a banks folder relative to the current directory.
  EXPECT_EQ(KelvaneBanksFolder("Kelvane.so"), "./banks/");
}

}  // namespace
}  // namespace kelvane::render
