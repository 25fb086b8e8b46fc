// Storing, switching and restoring presets, the store question and the
// editor's own parameter changes, on a plug-in object built in the test.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/folders.h"
#include "engine/synth.h"
#include "model/param_list.h"
#include "model/param_table.h"
#include "model/preset_list.h"
#include "support/plugin_bundle.h"
#include "vst/plugin.h"

namespace kelvane::test {
namespace {

using namespace kelvane::vst;

// One automation call recorded by InProcessHost: the parameter index and the value the plug-in
// reported.
struct Automation {
  int Index;
  float Value;
};
// Callback state that SetUp resets before each test: the automations received and the tempo handed
// out as host time.
std::vector<Automation> gAutomations;
double gTempo = 120.0;

// Host callback for the in-process plug-in: version 2400, automations logged into gAutomations,
// and time info carrying only gTempo. info is static, so the returned pointer stays valid after
// the call, and it is cleared on every request.
VstIntPtr InProcessHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
  static VstTimeInfo info;
  switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterAutomate: gAutomations.push_back({index, opt}); return 0;
    case audioMasterGetTime:
      info = {};
      info.tempo = gTempo;
      info.flags = kVstTempoValid;
      return reinterpret_cast<VstIntPtr>(&info);
    default: return 0;
  }
}

class PluginPresets : public ::testing::Test {
 protected:
  // Folders point at the bundle before TPlugin is built, so the plug-in finds the bundle's banks;
  // at least 4 presets are needed because tests select presets up to index 3.
  void SetUp() override {
    SetFoldersBase(bundle.Base());
    gAutomations.clear();
    gTempo = 120.0;
    plugin = std::make_unique<TPlugin>(&InProcessHost);
    ASSERT_GE(plugin->Bank().Count(), 4);
  }
  void TearDown() override { plugin.reset(); }

  // Makes the edited preset differ from the bank's; answers the cutoff as the
  // parameter keeps it.
  double Edit() {
    plugin->SetEditedParameter(piFilterCutoff, 1234.0);
    edited = plugin->Preset()[piFilterCutoff].Value();
    return edited;
  }
  // Reads the cutoff stored in a bank preset, as opposed to the edited copy that Preset() answers.
  double BankCutoff(int preset) { return (*plugin->Bank().GetItem(preset))[piFilterCutoff].Value(); }

  PluginBundle bundle;
  ScriptedUi ui;
  std::unique_ptr<TPlugin> plugin;
  double edited = 0.0;
};

// Each case edits preset 0 with auto-store off and then asks for preset 2. The queued answer
// decides the outcome: Yes switches and stores, No switches and drops the edit, Cancel stays on
// preset 0. Each case must show exactly one question naming preset 0.
TEST_F(PluginPresets, StoreQuestionAnswers) {
  struct Case {
    const char* name;
    TMsgResult answer;
    bool switched;
    bool stored;
  } cases[] = {
      {"Yes stores and switches", TMsgResult::mrYes, true, true},
      {"No switches without storing", TMsgResult::mrNo, true, false},
      {"Cancel keeps the preset", TMsgResult::mrCancel, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plugin->SetAutoStore(false);
    plugin->SetPresetIndex(0);
    const double stored = BankCutoff(0);
    Edit();
    ASSERT_TRUE(plugin->PresetChanged());
    ui->Clear();
    ui->QueueAnswer(c.answer);
    EXPECT_EQ(plugin->SetPresetIndex(2), c.switched);
    ASSERT_EQ(ui->Messages().size(), 1u);
    EXPECT_EQ(ui->Messages()[0].Caption, "Kelvane - Question");
    EXPECT_EQ(ui->Messages()[0].Text,
              "Do you want to store changes to preset \"" + plugin->Bank().GetItem(0)->PresetName() + "\" ?");
    EXPECT_EQ(plugin->Bank().CurrentPresetNum(), c.switched ? 2 : 0);
    EXPECT_EQ(BankCutoff(0) == edited, c.stored);
    if (!c.stored) {
      EXPECT_EQ(BankCutoff(0), stored);
    }
    // Put the bank back for the next case.
    if (c.stored) {
      plugin->SetAutoStore(true);
      plugin->SetPresetIndex(0);
      plugin->SetEditedParameter(piFilterCutoff, stored);
      plugin->StorePreset();
    }
  }
}

// With auto-store on, leaving preset 1 stores its edit without a question, and preset 3's stored
// cutoff becomes the edited value.
TEST_F(PluginPresets, AutoStoreStoresSilently) {
  plugin->SetAutoStore(true);
  plugin->SetPresetIndex(1);
  Edit();
  ui->Clear();
  EXPECT_TRUE(plugin->SetPresetIndex(3));
  EXPECT_TRUE(ui->Messages().empty());
  EXPECT_EQ(BankCutoff(1), edited) << "the edits went into the preset being left";
  EXPECT_EQ(plugin->Preset()[piFilterCutoff].Value(), BankCutoff(3));
}

// Closing the editor stores the edit into the current preset even though auto-store is off, and
// Done then reports true.
TEST_F(PluginPresets, ClosingTheEditorStoresEvenWithoutAutoStore) {
  plugin->SetAutoStore(false);
  AEffect* e = plugin->GetAeffect();
  e->dispatcher(e, effEditOpen, 0, 0, nullptr, 0.0f);
  Edit();
  EXPECT_TRUE(plugin->PresetChanged());
  e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.0f);
  EXPECT_FALSE(plugin->PresetChanged());
  EXPECT_EQ(BankCutoff(plugin->Bank().CurrentPresetNum()), edited);
  EXPECT_TRUE(plugin->Done());
}

// Restoring reloads the bank's preset, so no change remains.
TEST_F(PluginPresets, RestoreDropsTheEdits) {
  Edit();
  plugin->RestorePreset();
  EXPECT_FALSE(plugin->PresetChanged());
}

TEST_F(PluginPresets, EditorTempoSyncConvertsTimesHostDoesNot) {
  // Let the engine hear the host's tempo (120 BPM).
  std::vector<float> l(64), r(64);
  float* out[2] = {l.data(), r.data()};
  plugin->SetParameter(piDelayTempoSync, 0.0f);
  plugin->SetEditedParameter(piDelayTimeLeft, 500.0);
  // One processed block lets the plug-in query host time, so the engine knows 120 BPM before the
  // conversion below.
  plugin->ProcessReplacing(nullptr, out, 64);

  plugin->SetEditedParameter(piDelayTempoSync, 1.0);
  // At 120 BPM one beat is 0.5 s, so 500 ms converts to 1 beat and back to 500 ms when sync is
  // turned off.
  EXPECT_NEAR(plugin->Preset()[piDelayTimeLeft].Value(), 1.0, 1e-6) << "500 ms at 120 BPM is one beat";
  EXPECT_EQ(plugin->Preset()[piDelayTimeLeft].Caption(), "");
  plugin->SetEditedParameter(piDelayTempoSync, 0.0);
  EXPECT_NEAR(plugin->Preset()[piDelayTimeLeft].Value(), 500.0, 1e-3);
  EXPECT_EQ(plugin->Preset()[piDelayTimeLeft].Caption(), "ms");

  // From the host the number stays and is read in the new unit (clamped to its range).
  plugin->SetEditedParameter(piDelayTimeLeft, 3.0);  // 3 ms, a number that is also a valid count of beats
  const double before = plugin->Preset()[piDelayTimeLeft].Value();
  // Set from the host, the same switch keeps the number 3 and reads it as beats, with no
  // conversion.
  plugin->SetParameter(piDelayTempoSync, 1.0f);
  EXPECT_NEAR(plugin->Preset()[piDelayTimeLeft].Value(), before, 1e-6);
  EXPECT_EQ(plugin->Preset()[piDelayTimeLeft].Caption(), "");
}

TEST_F(PluginPresets, ClonePresetAddsAndSelectsACopy) {
  const int count = plugin->Bank().Count();
  Edit();
  // The copy carries the edited cutoff and becomes the current preset, so there is nothing left to
  // store.
  plugin->ClonePreset();
  EXPECT_EQ(plugin->Bank().Count(), count + 1);
  EXPECT_EQ(BankCutoff(plugin->Bank().CurrentPresetNum()), edited);
  EXPECT_FALSE(plugin->PresetChanged());
}

TEST_F(PluginPresets, HostParameterFromAnotherThreadReachesThePreset) {
  // A parameter set on the audio thread waits in the mirror until the
  // user-interface side looks.
  std::vector<float> l(64), r(64);
  float* out[2] = {l.data(), r.data()};
  // The audio thread processes a block and then sets resonance; after join, the user-interface
  // side must see 0.75 both through GetParameter and in the preset.
  std::thread audio([&] {
    plugin->ProcessReplacing(nullptr, out, 64);
    plugin->SetParameter(piFilterResonance, 0.75f);
  });
  audio.join();
  EXPECT_FLOAT_EQ(plugin->GetParameter(piFilterResonance), plugin->Preset()[piFilterResonance].GetVstValue());
  EXPECT_NEAR(plugin->Preset()[piFilterResonance].GetVstValue(), 0.75f, 1e-3);
}

}  // namespace
}  // namespace kelvane::test
