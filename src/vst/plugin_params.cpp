// Parameters as the host and the editor see them, and how changes made on
// other threads reach the edited preset.

#include <cmath>

#include "core/errors.h"
#include "engine/synth.h"
#include "model/env_list.h"
#include "model/param_list.h"
#include "model/parameter.h"
#include "model/preset_list.h"
#include "vst/plugin.h"

namespace kelvane::vst {
namespace {
bool ValidIndex(VstInt32 index) { return index >= 0 && index < kNumParams; }
}  // namespace

TParamList& TPlugin::Preset() {
  std::lock_guard<std::recursive_mutex> guard(fPresetLock);
  SyncPreset();
  return *fPreset;
}

TEnvList& TPlugin::EnvList() { return Preset().EnvList(); }
TTuningMap& TPlugin::TuningMap() { return Preset().TuningMap(); }

void TPlugin::SetParameter(VstInt32 index, float value) {
  if (!ValidIndex(index)) return;
  if (!(value >= 0.0f)) value = 0.0f;  // also NaN
  if (value > 1.0f) value = 1.0f;
  fHostValues[static_cast<size_t>(index)].store(value, std::memory_order_relaxed);
  // Automation arriving on another thread while the editor changes a
  // parameter is the host's, not the editor's.
  const bool fromEditor = fManualThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
  fSynth->SetParameter(index, value, fromEditor);
  if (!fromEditor && OnAudioThread()) {
    // The audio thread never touches the edited preset: it is told later.
    fHostDirty.fetch_or(uint64_t{1} << index, std::memory_order_release);
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(fPresetLock);
  SyncPreset();
  ApplyToPreset(index, value, fromEditor);
}

float TPlugin::GetParameter(VstInt32 index) {
  if (!ValidIndex(index)) return 0.0f;
  return fHostValues[static_cast<size_t>(index)].load(std::memory_order_relaxed);
}

void TPlugin::ApplyToPreset(int index, float value, bool fromEditor) {
  TParameter& p = (*fPreset)[index];
  // A host value that already maps to the preset's value leaves the plain
  // value as it is: passing it through the Single would move it a little, and
  // a preset just applied would then differ from the one stored in the bank.
  if (p.GetVstValue() != value) p.SetVstValue(value);
  if (index == piDelayTempoSync) {
    const bool on = p.Value() > 0.5;
    if (on != fDelaySync) {
      fDelaySync = on;
      const double tempo = fSynth->Tempo() > 0.0 ? fSynth->Tempo() : 120.0;
      ApplyDelayTimeUnits((*fPreset)[piDelayTimeLeft], (*fPreset)[piDelayTimeRight], on, fromEditor, tempo);
      for (int t : {int(piDelayTimeLeft), int(piDelayTimeRight)}) {
        const float v = (*fPreset)[t].GetVstValue();
        fHostValues[static_cast<size_t>(t)].store(v, std::memory_order_relaxed);
        if (TPluginEditor* editor = PluginEditor()) editor->SetEditorParametr(t, (*fPreset)[t].Value());
      }
    }
  }
  // The host reads back the value as the parameter keeps it (stepped), unless
  // a newer one arrived meanwhile.
  float expected = value;
  fHostValues[static_cast<size_t>(index)].compare_exchange_strong(expected, p.GetVstValue(), std::memory_order_relaxed);
  if (TPluginEditor* editor = PluginEditor()) editor->SetEditorParametr(index, p.Value());
}

void TPlugin::SyncPreset() {
  if (fSyncing || !fPreset || !fSynth) return;
  fSyncing = true;
  try {
    uint64_t dirty = fHostDirty.exchange(0, std::memory_order_acquire);
    for (int i = 0; dirty != 0 && i < kNumParams; ++i, dirty >>= 1)
      if (dirty & 1) ApplyToPreset(i, fHostValues[static_cast<size_t>(i)].load(std::memory_order_relaxed), false);
    if (fControllerChanges.exchange(false, std::memory_order_acquire)) {
      fSynth->TakeControllerChanges([this](int i, float v) {
        fHostValues[static_cast<size_t>(i)].store(v, std::memory_order_relaxed);
        ApplyToPreset(i, v, false);
      });
    }
    const double tempo = fSynth->Tempo();
    if (tempo > 0.0 && tempo != fPreset->EnvList().Tempo()) fPreset->EnvList().SetTempo(tempo);
    fSynth->CollectGarbage();
  } catch (...) {
    fSyncing = false;
    throw;
  }
  fSyncing = false;
}

void TPlugin::SetEditedParameter(int index, double value) {
  if (!ValidIndex(index)) return;
  std::lock_guard<std::recursive_mutex> guard(fPresetLock);
  SyncPreset();
  fManualThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  try {
    TParameter& p = (*fPreset)[index];
    p.SetValue(value);
    SetParameterAutomated(index, p.GetVstValue());
  } catch (...) {
    fManualThread.store(std::thread::id(), std::memory_order_relaxed);
    throw;
  }
  fManualThread.store(std::thread::id(), std::memory_order_relaxed);
}

std::string TPlugin::GetParameterName(VstInt32 index) { return Preset()[index].Name(); }
std::string TPlugin::GetParameterLabel(VstInt32 index) { return Preset()[index].Caption(); }
std::string TPlugin::GetParameterDisplay(VstInt32 index) { return Preset()[index].Display(); }

void TPlugin::SetProgramName(const std::string& name) {
  Preset().SetPresetName(name);
  if (TPluginEditor* editor = PluginEditor()) editor->SetPresetName(name);
}

std::string TPlugin::GetProgramName() { return Preset().PresetName(); }

bool TPlugin::GetProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, std::string& text) {
  const TParamList* preset = fBank->GetItem(index);
  text = preset ? preset->PresetName() : std::string();
  return true;
}

}  // namespace kelvane::vst
