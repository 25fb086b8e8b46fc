/*
 * Checks the static parameter table through TParamList, which builds one parameter per row, each
 * carrying its row as Index. The checks cover row names, captions, kinds, bounds, defaults and
 * steps. They also cover TParamList's state for a new preset, its change notifications, when a
 * sample name counts as valid, and how Clone, Assign and AssignTo copy a preset.
 */
#include "model/param_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "model/param_list.h"
#include "support/test_support.h"

namespace kelvane {
namespace {

TEST(ParamTableTest, RowsKindsAndDefaults) {
  struct Case {
    int row;
    const char* name;
    const char* caption;
    TVSTParType kind;
    double min, max, def, step;
  };
  // A step of 0 marks a continuous row; stepped rows use their step size. Row 46 is a dummy
  // "Changed" entry.
  const Case cases[] = {
      {0, "Master Level", "db", ptFloat, -60, 6, 0, 0},
      {1, "Grain Level", "db", ptFloat, -60, 6, 0, 0},
      {3, "Pan", "%", ptFloat, -100, 100, 0, 0},
      {5, "Pitch Random", "cents", ptFloat, 0, 100, 0, 0},
      {6, "Duration", "ms", ptFloat, 10, 300, 100, 0},
      {8, "Interonset", "ms", ptFloat, 1, 100, 30, 0},
      {12, "Grain Shape", "%", ptFloat, 0, 100, 50, 0},
      {16, "Distortion Type", "", ptDstType, 0, 10, 0, 1},
      {17, "Coarse Pitch", "semitones", ptInt, -24, 24, 0, 1},
      {18, "Fine Pitch", "cents", ptInt, -50, 50, 0, 1},
      {19, "Filter", "", ptBool, 0, 1, 0, 1},
      {20, "Filter Cutoff", "Hz", ptFloat, 20, 20000, 1000, 0},
      {21, "Filter Resonance", "dB", ptFloat, 0, 30, 0, 0},
      {22, "Filter Type", "", ptFltType, 0, 10, 0, 1},
      {23, "Filter Link To Pitch", "", ptBool, 0, 1, 0, 1},
      {26, "Delay Time Left", "ms", ptFloat, 2, 2000, 500, 1},
      {27, "Delay Time Right", "ms", ptFloat, 2, 2000, 500, 1},
      {28, "Delay Wet Level", "db", ptFloat, -60, 0, -6, 0},
      {31, "Delay Filter LP Cutoff", "Hz", ptFloat, 320, 20000, 10000, 0},
      {32, "Delay Filter HP Cutoff", "Hz", ptFloat, 20, 3000, 100, 0},
      {33, "Delay Mod Rate", "Hz", ptFloat, 0.01, 20, 2, 0.001},
      {35, "Delay Mod Type", "", ptOscType, 0, 1, 0, 1},
      {37, "Reverb Dry Level", "db", ptFloat, -60, 0, 0, 0},
      {40, "Reverb Width", "%", ptFloat, 0, 100, 100, 0},
      {45, "Wide", "%", ptFloat, 0, 100, 50, 0},
      {46, "Changed", "[Dummy]", ptInt, 0, 1, 0, 1},
  };
  TParamList list;
  ASSERT_EQ(list.Count(), kParamCount);
  for (const Case& c : cases) {
    const TParameter& p = list[c.row];
    EXPECT_EQ(p.Name(), c.name);
    EXPECT_EQ(p.Caption(), c.caption) << c.name;
    EXPECT_EQ(p.Type(), c.kind) << c.name;
    EXPECT_EQ(p.Min(), c.min) << c.name;
    EXPECT_EQ(p.Max(), c.max) << c.name;
    EXPECT_EQ(p.Value(), c.def) << c.name;
    EXPECT_EQ(p.DefaultValue(), c.def) << c.name;
    EXPECT_EQ(p.Step(), c.step) << c.name;
    EXPECT_EQ(p.Index(), c.row);
  }
}

TEST(ParamTableTest, NamesAreUniqueAndFineRows) {
  std::set<std::string> names;
  // A duplicate name would collapse in the set and leave it smaller than kParamCount.
  for (const TVSTParam& row : kParamTable) names.insert(row.Name);
  EXPECT_EQ(names.size(), static_cast<size_t>(kParamCount));
  TParamList list;
  for (int i = 0; i < kParamCount; ++i)
    EXPECT_EQ(list[i].Fine(), i == piDelayTimeLeft || i == piDelayTimeRight) << i;
  // Every stored row's default lies within its bounds.
  for (int i = 0; i < kStoredParamCount; ++i) {
    EXPECT_GE(list[i].DefaultValue(), list[i].Min());
    EXPECT_LE(list[i].DefaultValue(), list[i].Max());
  }
}


TEST(ParamListTest, NewPresetState) {
  TParamList list(nullptr, 48000.0f);
  EXPECT_EQ(list.PresetName(), "- Empty -");
  EXPECT_EQ(list.SampleName(), "");
  // A new preset has no sample name and therefore is not valid.
  EXPECT_FALSE(list.Valid());
  EXPECT_EQ(list.EnvList().Count(), kSynthEnvCount);
  EXPECT_EQ(list.EnvList().SelIndex(), 0);
  EXPECT_EQ(list.SampleRate(), 48000.0f);
  EXPECT_EQ(list.EnvList().GetEnvelope(4).Name(), "Pitch");
  EXPECT_EQ(list.EnvList().GetEnvelope(4).Range(), 24.0);
  EXPECT_THROW(list.GetItem(47), EParamListError);
  try {
    list.GetItem(-1);
  } catch (const EParamListError& e) {
    // The message carries the bad index.
    EXPECT_STREQ(e.what(), "List index out of bounds (-1)");
  }
}

TEST(ParamListTest, ChangeNotifications) {
  TParamList list;
  int changes = 0;
  list.SetOnChange([&](TParamList&) { ++changes; });
  list.SetPresetName("Pad");
  list.SetPresetName("Pad");
  // A repeated identical preset name fires nothing, but SetSampleName fires on every call, so the
  // count reaches 3.
  EXPECT_EQ(changes, 1);
  list.SetSampleName("a.wav?0123456789ABCDEF0123456789ABCDEF01234567");
  list.SetSampleName("a.wav?0123456789ABCDEF0123456789ABCDEF01234567");
  EXPECT_EQ(changes, 3);
  // A name of the form file?hex counts as valid without any file on disk.
  EXPECT_TRUE(list.Valid());
  // An envelope change reaches the preset; a value change does not.
  list.EnvList().GetEnvelope(3).SetUsed(true);
  // Changes to the envelope list and the tuning map reach the preset's handler. A parameter value
  // change does not.
  EXPECT_EQ(changes, 4);
  list[piPan].SetVstValue(0.1f);
  EXPECT_EQ(changes, 4);
  list.TuningMap().OnChange(list.TuningMap());  // as a loaded tuning file fires it
  EXPECT_EQ(changes, 5);
}

TEST(ParamListTest, SampleNameValidity) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("s.wav"), "x");
  TParamList list;
  list.SetSampleName(dir.File("s.wav"));
  EXPECT_TRUE(list.Valid());
  // A plain path is valid only while the file exists.
  list.SetSampleName(dir.File("missing.wav"));
  EXPECT_FALSE(list.Valid());
  list.SetSampleName("piano.wav?00");
  EXPECT_TRUE(list.Valid());
}

TEST(ParamListTest, CloneAndAssign) {
  TParamList a;
  a.SetPresetName("Pad");
  a.SetSampleName("p.wav?AB");
  a[piPan].SetValue(250);  // out of bounds values are copied as they are
  a[piDelayTimeRight].SetMax(4);
  a.EnvList().GetEnvelope(2).SetUsed(true);
  TEnvNode n = a.EnvList().GetEnvelope(2).GetNode(1);
  n.Value = -0.5;
  a.EnvList().GetEnvelope(2).SetNode(1, n);

  a.TuningMap().SetFileName("just.scl");
  // Clone copies values, even out of bounds, along with the envelopes and the tuning file name. It
  // keeps the table's bounds and prefixes the name with "Clone of ".
  auto c = a.Clone();
  EXPECT_EQ(c->TuningMap().FileName(), "just.scl");
  EXPECT_EQ(c->PresetName(), "Clone of Pad");
  EXPECT_EQ(c->SampleName(), "p.wav?AB");
  EXPECT_EQ((*c)[piPan].Value(), 250.0);
  EXPECT_EQ((*c)[piDelayTimeRight].Max(), 2000.0);  // bounds are not copied
  EXPECT_TRUE(c->EnvList().GetEnvelope(2).Used());
  EXPECT_EQ(c->EnvList().GetEnvelope(2).GetNode(1).Value, -0.5);

  TParamList b;
  int changes = 0;
  b.SetOnChange([&](TParamList&) { ++changes; });
  // Assign copies the name unchanged and fires the change handler at least once.
  b.Assign(a);
  EXPECT_EQ(b.PresetName(), "Pad");
  EXPECT_EQ(b[piPan].Value(), 250.0);
  EXPECT_EQ(b.EnvList().GetEnvelope(2).GetNode(1).Value, -0.5);
  EXPECT_GT(changes, 0);
  EXPECT_EQ(b.TuningMap().FileName(), "just.scl");
  TParamList d;
  a.AssignTo(d);
  EXPECT_EQ(d.SampleName(), "p.wav?AB");
}

}  // namespace
}  // namespace kelvane
