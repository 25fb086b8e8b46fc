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

int IndexOf(const TParamList& list, const std::string& name) {
  for (int i = 0; i < list.Count(); ++i)
    if (list[i].Name() == name) return i;
  return -1;
}

TEST(KelvaneState, ParameterValuesInTheirOwnUnitsMapThroughTheModel) {
  TParamList list;
  int cutoff = IndexOf(list, "Filter Cutoff");
  ASSERT_GE(cutoff, 0);
  for (double hz : {20.0, 800.0, 1000.0, 20000.0}) {
    float normalised = -1;
    ASSERT_TRUE(KelvaneParamValue(cutoff, "Filter Cutoff", hz, normalised));
    list[cutoff].SetVstValue(normalised);
    EXPECT_NEAR(list[cutoff].Value(), hz, hz * 1e-4) << hz;
  }
  float normalised = 0;
  EXPECT_THROW(KelvaneParamValue(cutoff, "Filter Cutoff", 5, normalised), EHostError);
  // Another name at that index, or a parameter chosen by name: left to the display search.
  EXPECT_FALSE(KelvaneParamValue(cutoff, "Something Else", 800, normalised));
  EXPECT_FALSE(KelvaneParamValue(IndexOf(list, "Filter Type"), "Filter Type", 2, normalised));
  EXPECT_FALSE(KelvaneParamValue(list.Count(), "Filter Cutoff", 800, normalised));
}

// A plug-in folder with a small version-1 bank "test.kel" of three presets.
class KelvaneBank : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(fDir.Path() / "banks");
    // The presets name sample files of the data folder, which must exist when they load.
    std::filesystem::create_directories(fDir.Path() / "data");
    test::WriteFileBytes(fDir.File("data/default.wav"), "RIFF");
    test::WriteFileBytes(fDir.File("data/lead.wav"), "RIFF");
    SetFoldersBase(fDir.Path().string() + "/");
    TPresetList bank(44100.0f, false);
    bank.SetVersion(1);
    for (const char* name : {"Pad", "Lead", "Bass"}) bank.AddNewPresetSlot().SetPresetName(name);
    bank.GetItem(1)->SetSampleName("lead.wav");
    bank.SaveToFile(fDir.File("banks/test.kel"));
  }
  std::string Plugin() const { return fDir.File("Kelvane.so"); }

  test::ScriptedUi fUi;
  test::TempDir fDir;
};

TEST_F(KelvaneBank, ListsThePresetsOfABank) {
  EXPECT_EQ(KelvaneBankPresets(Plugin(), "test.kel"), (std::vector<std::string>{"Pad", "Lead", "Bass"}));
  EXPECT_EQ(KelvaneBankPresets(Plugin(), fDir.File("banks/test.kel")).size(), 3u);
  EXPECT_THROW(KelvaneBankPresets(Plugin(), "missing.kel"), EHostError);
}

TEST_F(KelvaneBank, ChunkNamesTheBankThePresetNumberAndCarriesThePresetStream) {
  std::string chunk = BuildKelvaneChunk(Plugin(), "test.kel", "1");
  TMemoryStream in(chunk.data(), static_cast<int64_t>(chunk.size()));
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
  for (const char* bad : {"3", "-1", "Organ", "99999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(BuildKelvaneChunk(Plugin(), "test.kel", bad), EHostError);
  }
}

TEST(KelvaneState, BanksFolderLiesBesideThePlugin) {
  EXPECT_EQ(KelvaneBanksFolder("/opt/x/Kelvane/Kelvane.so"), "/opt/x/Kelvane/banks/");
  EXPECT_EQ(KelvaneBanksFolder("Kelvane.so"), "./banks/");
}

}  // namespace
}  // namespace kelvane::render
