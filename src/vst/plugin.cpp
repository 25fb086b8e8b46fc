/*
 * Builds, tears down and rebuilds the objects the plug-in owns, and answers the host's identity
 * and capability queries. CreateObjects reads the options, then builds the bank, the edited
 * preset, the sample manager and the engine in that order, and wires the bank, preset and sample
 * manager callbacks back to the plug-in's handlers. FreeObjects undoes this and writes the
 * options, so each create and free pair reads and writes the option file once. Rebuild runs on a
 * sample-rate change: it saves the edited preset to memory, recreates everything for the new rate,
 * and loads the saved preset back into the bank's current preset.
 */
#include "vst/plugin.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/folders.h"
#include "core/paths.h"
#include "core/stream.h"
#include "engine/synth.h"
#include "model/param_list.h"
#include "model/preset_list.h"
#include "vst/host_text.h"
#include "vst/plugin_options.h"

namespace kelvane::vst {

TPlugin::TPlugin(audioMasterCallback audioMaster) : AudioEffect(audioMaster, 0, kNumParams) {
  // Reseeds the C random generator from the clock each time an instance is created.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  fAutoStore = true;
  fHintParams = true;
  fPluginSampleRate = 44100.0f;
  // Must come before CreateObjects, because ReadOptions looks up the last bank under this host
  // section.
  fHostSection = MakeHostSection();
  CreateObjects();
  for (float& p : Peaks.Values) p = 0.0f;
  AutoRndLen = 0;
  // The edited preset starts as a copy of the bank's current preset; if the bank has none, it
  // keeps its own values.
  if (TParamList* current = fBank->CurrentPreset()) fPreset->Assign(*current);
  SetEditor(std::make_unique<TPluginEditor>(this));
  // The instance starts inactive with zeroed peaks until the host calls Resume.
  Suspend();
  fEffect.version = kPluginVersion;
  fEffect.flags = kPluginFlags;
  fEffect.numInputs = 2;
  fEffect.numOutputs = 2;
  fEffect.initialDelay = 0;
  fEffect.uniqueID = FourCC(kUniqueId[0], kUniqueId[1], kUniqueId[2], kUniqueId[3]);
  // fUpdating is raised around the call, and SetProgram accepts only program 0.
  SetProgramManual(0);
  // A new instance plays its bank's current preset right away, without
  // waiting for a chunk or for the editor to be opened.
  UpdatePreset(false);
  fConstructed = true;
}

TPlugin::~TPlugin() {
  FreeObjects();
  FreeEditor();
}

std::string TPlugin::MakeHostSection() {
  std::string vendor, product;
  if (!GetHostVendorString(vendor) || vendor.empty()) vendor = "Unknown";
  if (!GetHostProductString(product) || product.empty()) product = "Unknown";
  // Missing or empty names become "Unknown"; for example, vendor "V", product "P" and version 1200
  // give "V.P.1200".
  return vendor + "." + product + "." + std::to_string(GetHostVendorVersion());
}

void TPlugin::CreateObjects() {
  ReadOptions();
  fBank = std::make_unique<TPresetList>(SampleRate());
  fBank->OnPresetIndexChange = [this](TPresetList&) { BankPresetIndexChange(); };
  fBank->OnAddSample = [this](TPresetList&, const std::string& name) { BankAddSample(name); };
  // The remembered bank is loaded only if its file exists in the banks folder; fUpdateBank stays
  // raised while it loads.
  if (!fLastBankPath.empty() && FileExists(ExpandFileName(Folders().Banks, fLastBankPath))) {
    fUpdateBank = true;
    fBank->LoadFromFile(fLastBankPath);
    fUpdateBank = false;
  }
  // The preset is built against the bank, so the bank must exist first.
  fPreset = std::make_unique<TParamList>(fBank.get(), SampleRate());
  fPreset->SetOnChange([this](TParamList&) { PresetChange(); });
  fSampleMngr = std::make_unique<TSampleMngr>(std::make_unique<TBankSampleLink>(*fBank));
  fSampleMngr->SetSampleRate(SampleRate());
  fSampleMngr->SetOnProgress([this](int32_t param, TLoadSampleState state) { SampleProgress(param, state); });
  // FreeObjects clears this link again before the sample manager is destroyed.
  fBank->SetSampleMngr(fSampleMngr.get());
  fSynth = std::make_unique<TSynth>(static_cast<TSynthHost&>(*this), SampleRate(), BlockSize());
  fDelaySync = false;
  fHostDirty.store(0);
  // The mirror starts with the preset's host values and nothing pending, so GetParameter answers
  // correctly before the host sets anything.
  for (int i = 0; i < kNumParams; ++i) fHostValues[static_cast<size_t>(i)].store((*fPreset)[i].GetVstValue());
}

void TPlugin::FreeObjects() {
  // The engine first: its voices still hold the sample and envelope snapshots.
  fSynth.reset();
  // Runs before the bank is reset, because the bank's file name is written as the last bank path.
  WriteOptions();
  fPreset.reset();
  if (fBank) fBank->SetSampleMngr(nullptr);
  fSampleMngr.reset();
  fBank.reset();
}

void TPlugin::ReadOptions() {
  // The current fAutoStore is passed in as the default for a missing key.
  const TPluginOptions options = ReadPluginOptions(Folders().OptionsFile, fHostSection, fAutoStore);
  fAutoStore = options.AutoStorePreset;
  SetApplicationShowHint(options.ShowHint);
  fHintParams = options.HintParams;
  fLastBankPath = options.LastBankPath;
}

void TPlugin::WriteOptions() {
  TPluginOptions options;
  options.AutoStorePreset = fAutoStore;
  options.ShowHint = ApplicationShowHint();
  options.HintParams = fHintParams;
  // With no bank, the remembered path is written back unchanged.
  options.LastBankPath = fBank ? fBank->FileName() : fLastBankPath;
  WritePluginOptions(Folders().OptionsFile, fHostSection, options);
}

void TPlugin::Rebuild() {
  std::lock_guard<std::recursive_mutex> guard(fPresetLock);
  // Pending host changes are folded into the edited preset before it is saved, so they survive the
  // rebuild.
  SyncPreset();
  const int presetIndex = fBank->CurrentPresetNum();
  TMemoryStream edited;
  fPreset->SaveToStream(edited);
  FreeObjects();
  CreateObjects();
  // The open form is handed the plug-in again, because the objects it read from were replaced.
  if (TPluginEditor* editor = PluginEditor()) editor->SetPlugin(this);
  fUpdateBank = true;
  fBank->SetCurrentPresetNum(presetIndex);
  fUpdateBank = false;
  // Rewinds the stream so the preset is read from its start.
  edited.SetPosition(0);
  if (TParamList* current = fBank->CurrentPreset()) {
    try {
      current->LoadFromStream(edited, "");
    } catch (const EKelvaneError&) {
      // The stream was written a moment ago by the same code; keep the bank's preset.
    }
  }
  UpdatePreset(true);
}

void TPlugin::SetSampleRate(float sampleRate) {
  AudioEffect::SetSampleRate(sampleRate);
  // Only a positive rate that differs from the one the objects were built for rebuilds. For
  // example, 44100 to 48000 rebuilds, 48000 again does nothing, and 0 is ignored.
  if (sampleRate != fPluginSampleRate && sampleRate > 0.0f) {
    fPluginSampleRate = sampleRate;
    Rebuild();
  }
}

void TPlugin::SetBlockSize(VstInt32 blockSize) {
  // Non-positive block sizes are ignored.
  if (blockSize <= 0) return;
  const VstInt32 old = BlockSize();
  AudioEffect::SetBlockSize(blockSize);
  // Voices size their buffers for the largest block; hosts announce a new
  // size only while the plug-in is suspended.
  if (fSynth && blockSize != old) fSynth->Rebuild(SampleRate(), blockSize);
}

void TPlugin::Suspend() {
  fActive = false;
  for (float& p : Peaks.Values) p = 0.0f;
}

void TPlugin::Resume() {
  WantEvents();
  fActive = true;
}

void TPlugin::SetProgram(VstInt32 program) {
  // Program numbers other than 0 are ignored.
  if (program == 0) AudioEffect::SetProgram(program);
}

void TPlugin::SetProgramManual(VstInt32 program) {
  fUpdating = true;
  try {
    SetProgram(program);
  } catch (...) {
    // Lowers the flag before rethrowing, so a failed program change does not leave fUpdating
    // raised.
    fUpdating = false;
    throw;
  }
  fUpdating = false;
}

float TPlugin::GetVu() {
  // Reads the level and clears it, so the next call sees only what is written after this one.
  const float v = VU;
  VU = 0.0f;
  return v;
}

bool TPlugin::BeginSetProgram() {
  fUpdating = true;
  return true;
}

bool TPlugin::EndSetProgram() {
  fUpdating = false;
  return true;
}

bool TPlugin::GetOutputProperties(VstInt32 index, VstPinProperties* properties) {
  // Only outputs 0 and 1 exist.
  if (index < 0 || index > 1) return false;
  char label[kVstMaxLabelLen];
  // The label is the unique ID followed by the 1-based output number. snprintf truncates it to the
  // buffer, and CopyHostText then cuts it on a UTF-8 boundary.
  std::snprintf(label, sizeof(label), "%s %d", kUniqueId, index + 1);
  CopyHostText(properties->label, label, kVstMaxLabelLen);
  properties->flags = kVstPinIsActive | kVstPinIsStereo;
  return true;
}

bool TPlugin::GetEffectName(std::string& name) {
  name = "Kelvane";
  return true;
}

bool TPlugin::GetVendorString(std::string& text) {
  text = "Halden Works";
  return true;
}

bool TPlugin::GetProductString(std::string& text) {
  text = "Kelvane";
  return true;
}

VstInt32 TPlugin::GetVendorVersion() { return kPluginVersion; }

VstInt32 TPlugin::CanDo(const std::string& text) {
  // Only these two event capabilities answer 1; every other query answers -1.
  if (text == "receiveVstEvents" || text == "receiveVstMidiEvent") return 1;
  return -1;
}

VstInt32 TPlugin::GetPlugCategory() { return kPlugCategSynth; }

}  // namespace kelvane::vst
