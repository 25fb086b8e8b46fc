// Storing, restoring and switching presets, the bank and file operations the
// editor calls, and the handlers of the bank, the preset and the sample manager.

#include <cstdio>
#include <exception>

#include "core/errors.h"
#include "core/stream.h"
#include "core/user_interface.h"
#include "engine/synth.h"
#include "engine/tuning_snapshot.h"
#include "model/param_list.h"
#include "model/preset_list.h"
#include "model/tuning_map.h"
#include "vst/plugin.h"

namespace kelvane::vst {
namespace {

// Runs an operation the user asked for; an error ends it after its message.
template <class F>
bool Guarded(F&& f) {
  // EAbort ends the operation silently, and EKelvaneError ends it after showing its text; both
  // give false. Exceptions of any other type are not caught here and leave through the caller.
  try {
    f();
    return true;
  } catch (const EAbort&) {
  } catch (const EKelvaneError& e) {
    ShowError(e.what());
  }
  return false;
}

// Sets a flag for the lifetime of the object, also when an error unwinds.
class TFlagScope {
 public:
  // Keeps the previous value so the destructor can put it back. Nested scopes on one flag
  // therefore unwind to the value held before the outermost scope.
  TFlagScope(bool& flag, bool value) : fFlag(flag), fOld(flag) { fFlag = value; }
  ~TFlagScope() { fFlag = fOld; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& fFlag;
  bool fOld;
};

}  // namespace

void TPlugin::PublishSample() { fSynth->SetSample(fSampleMngr->Data()); }

void TPlugin::PublishEnvelopes() { fSynth->SetEnvelopes(fPreset->EnvList()); }

// Copies the relative tune of each index 0 to 127, together with the base frequency, into one
// snapshot, so the synth receives the whole table in a single call.
void TPlugin::PublishTuning() {
  const TTuningMap& map = fPreset->TuningMap();
  TTuningSnapshot snapshot;
  snapshot.BaseFreq = map.BaseFreq();
  for (int i = 0; i < 128; ++i) snapshot.Tunes[static_cast<size_t>(i)] = map.GetRelativeTune(i);
  fSynth->SetTuning(snapshot);
}

void TPlugin::UpdatePreset(bool fromBank) {
  // The lock is recursive because ClonePreset, LoadPreset, LoadBank and NewBank already hold it
  // when they call here.
  std::lock_guard<std::recursive_mutex> guard(fPresetLock);
  SyncPreset();
  KELVANE_ASSERT(fPreset->Count() == kNumParams);
  if (fromBank) {
    // With fromBank set, the bank's current preset replaces the edited copy. When the bank has no
    // current preset, the edited copy is published as it is.
    if (TParamList* current = fBank->CurrentPreset()) fPreset->Assign(*current);
  }
  // A sample that fails to load shows its message but does not stop the rest. PublishSample then
  // hands the synth whatever the sample manager holds.
  Guarded([&] { fSampleMngr->LoadSample(fPreset->SampleName()); });
  PublishSample();
  PublishEnvelopes();
  PublishTuning();
  fSynth->SetPresetValid(fPreset->Valid());
  // Every parameter is passed on through SetParameter as its VST value, in index order from 0 to
  // kNumParams - 1.
  for (int i = 0; i < kNumParams; ++i) SetParameter(i, (*fPreset)[i].GetVstValue());
  if (TPluginEditor* editor = PluginEditor()) {
    editor->SetPresetName(fPreset->PresetName());
    editor->SetSampleName(fPreset->SampleName());
    editor->SetTuneName(fPreset->TuningMap().FileName());
    editor->UpdateEnvEditor();
  }
}

void TPlugin::StorePreset() {
  std::lock_guard<std::recursive_mutex> guard(fPresetLock);
  SyncPreset();
  // The edited copy is written into the bank's current slot; when there is no current preset,
  // nothing is stored.
  if (TParamList* current = fBank->CurrentPreset()) fPreset->AssignTo(*current);
}

void TPlugin::RestorePreset() { UpdatePreset(true); }

void TPlugin::ClonePreset() {
  std::lock_guard<std::recursive_mutex> guard(fPresetLock);
  SyncPreset();
  {
    // While the flag is set, BankPresetIndexChange returns early, so the clone does not reload the
    // preset halfway. UpdatePreset runs once, after the scope has restored the flag.
    TFlagScope updating(fUpdateBank, true);
    fBank->ClonePreset(fPreset.get());
  }
  UpdatePreset(true);
}

bool TPlugin::PresetChanged() {
  std::lock_guard<std::recursive_mutex> guard(fPresetLock);
  SyncPreset();
  const TParamList* current = fBank->CurrentPreset();
  if (current == nullptr) return false;
  // Both presets are serialized and compared byte for byte, so any difference the stream format
  // records counts as a change.
  TMemoryStream edited, stored;
  fPreset->SaveToStream(edited);
  current->SaveToStream(stored);
  return edited.Bytes() != stored.Bytes();
}

bool TPlugin::AllowPresetChanged() {
  // While loading, edits are stored without a question. Otherwise an unchanged preset passes, auto
  // store stores it, and in the remaining case the user is asked.
  if (fLoading) {
    StorePreset();
    return true;
  }
  if (!PresetChanged()) return true;
  if (fAutoStore) {
    StorePreset();
    return true;
  }
  const TParamList* current = fBank->CurrentPreset();
  const std::string name = current ? current->PresetName() : std::string();
  switch (UserInterface().MessageBox("Do you want to store changes to preset \"" + name + "\" ?", kCaptionQuestion,
                                     TMsgIcon::miQuestion, TMsgButtons::mbYesNoCancel)) {
    case TMsgResult::mrYes:
      StorePreset();
      return true;
    case TMsgResult::mrNo:
      return true;
    // Cancel, or any other result of the message box, refuses the change, and the caller keeps the
    // current preset.
    default:
      return false;
  }
}

bool TPlugin::SetPresetIndex(int newIndex) {
  std::lock_guard<std::recursive_mutex> guard(fPresetLock);
  if (!AllowPresetChanged()) return false;
  fBank->SetCurrentPresetNum(newIndex);
  return true;
}

void TPlugin::LoadPreset(const std::string& fileName) {
  std::lock_guard<std::recursive_mutex> guard(fPresetLock);
  // A failed load returns before the edited preset or the bank slot is touched.
  if (!Guarded([&] {
        TFlagScope updating(fUpdateBank, true);
        fBank->LoadPreset(fileName);
      }))
    return;
  // Storing right after the update makes the bank slot equal to the loaded preset, so
  // PresetChanged then reports no change.
  UpdatePreset(true);
  StorePreset();
}

bool TPlugin::SavePreset(const std::string& fileName) {
  bool saved = false;
  // Returns false both when SaveToFile reports failure and when it throws.
  Guarded([&] { saved = Preset().SaveToFile(fileName); });
  return saved;
}

bool TPlugin::LoadBank(const std::string& fileName) {
  std::lock_guard<std::recursive_mutex> guard(fPresetLock);
  if (!AllowPresetChanged()) return false;
  bool loaded = false;
  Guarded([&] {
    TFlagScope updating(fUpdateBank, true);
    loaded = fBank->LoadFromFile(fileName);
  });
  if (loaded) UpdatePreset(true);
  return loaded;
}

void TPlugin::SaveBank(const std::string& fileName) {
  std::lock_guard<std::recursive_mutex> guard(fPresetLock);
  StorePreset();
  // An empty name saves to the bank's own file name.
  const std::string target = fileName.empty() ? fBank->FileName() : fileName;
  Guarded([&] { fBank->SaveToFile(target); });
}

void TPlugin::NewBank(const std::string& fileName) {
  std::lock_guard<std::recursive_mutex> guard(fPresetLock);
  if (!AllowPresetChanged()) return;
  bool made = false;
  Guarded([&] {
    TFlagScope updating(fUpdateBank, true);
    made = fBank->MakeNew(fileName);
  });
  // The preset is reloaded from the bank whether or not MakeNew succeeded.
  UpdatePreset(true);
  (void)made;
}

void TPlugin::LoadSample(const std::string& fileName) {
  std::lock_guard<std::recursive_mutex> guard(fPresetLock);
  SyncPreset();
  Guarded([&] { fSampleMngr->LoadSample(fileName); });
  PublishSample();
}

bool TPlugin::LoadTune(const std::string& fileName) {
  std::lock_guard<std::recursive_mutex> guard(fPresetLock);
  SyncPreset();
  bool ok = false;
  Guarded([&] { ok = fPreset->TuningMap().ReadFromFile(fileName); });
  // The tuning is published even when reading failed, from whatever the map then holds.
  PublishTuning();
  return ok;
}

// ---- Handlers

void TPlugin::BankPresetIndexChange() {
  if (fUpdateBank) return;
  UpdatePreset(true);
}

void TPlugin::BankAddSample(const std::string& fileName) {
  if (fPreset) fPreset->SetSampleName(fileName);
}

void TPlugin::SampleProgress(int32_t param, TLoadSampleState state) {
  if (TPluginEditor* editor = PluginEditor()) editor->SampleMngrProgress(param, state);
  // On finishing, the preset records the manager's file name, so storing the preset keeps the name
  // of the sample that was actually loaded.
  if (state == TLoadSampleState::lssFinish && fPreset) fPreset->SetSampleName(fSampleMngr->FileName());
}

void TPlugin::PresetChange() {
  if (!fSynth) return;
  // The envelopes or the tuning may have changed: later notes take the new ones.
  PublishEnvelopes();
  PublishTuning();
  // Nothing is reported to the host before the entry point has returned.
  if (fConstructed) SetParameterAutomated(kChangedParam, 0.0f);
}

}  // namespace kelvane::vst
