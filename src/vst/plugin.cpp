#include "vst/plugin.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/folders.h"
#include "vst/host_text.h"
#include "vst/plugin_options.h"

namespace kelvane::vst {

TPlugin::TPlugin(audioMasterCallback audioMaster) : AudioEffect(audioMaster, 0, kNumParams) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  fAutoStore = true;
  fHintParams = true;
  fManual = false;
  fPluginSampleRate = 44100.0f;
  fHostSection = MakeHostSection();
  CreateObjects();
  for (float& p : Peaks.Values) p = 0.0f;
  AutoRndLen = 0;
  SetEditor(std::make_unique<TPluginEditor>(this));
  Suspend();
  fEffect.version = kPluginVersion;
  fEffect.flags = kPluginFlags;
  fEffect.numInputs = 2;
  fEffect.numOutputs = 2;
  fEffect.initialDelay = 0;
  fEffect.uniqueID = FourCC(kUniqueId[0], kUniqueId[1], kUniqueId[2], kUniqueId[3]);
  SetProgramManual(0);
}

TPlugin::~TPlugin() {
  FreeObjects();
  FreeEditor();
}

std::string TPlugin::MakeHostSection() {
  std::string vendor, product;
  if (!GetHostVendorString(vendor) || vendor.empty()) vendor = "Unknown";
  if (!GetHostProductString(product) || product.empty()) product = "Unknown";
  return vendor + "." + product + "." + std::to_string(GetHostVendorVersion());
}

void TPlugin::CreateObjects() { ReadOptions(); }

void TPlugin::FreeObjects() { WriteOptions(); }

void TPlugin::ReadOptions() {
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
  options.LastBankPath = fLastBankPath;
  WritePluginOptions(Folders().OptionsFile, fHostSection, options);
}

void TPlugin::Rebuild() {
  FreeObjects();
  CreateObjects();
  if (TPluginEditor* editor = PluginEditor()) editor->SetPlugin(this);
}

void TPlugin::SetSampleRate(float sampleRate) {
  AudioEffect::SetSampleRate(sampleRate);
  if (sampleRate != fPluginSampleRate) {
    fPluginSampleRate = sampleRate;
    Rebuild();
  }
}

void TPlugin::Suspend() {
  fActive = false;
  for (float& p : Peaks.Values) p = 0.0f;
}

void TPlugin::Resume() {
  WantEvents();
  fActive = true;
}

void TPlugin::ProcessReplacing(float** /*inputs*/, float** outputs, VstInt32 sampleFrames) {
  for (int c = 0; c < 2; ++c)
    for (VstInt32 i = 0; i < sampleFrames; ++i) outputs[c][i] = 0.0f;
}

VstInt32 TPlugin::ProcessEvents(VstEvents* /*events*/) { return 1; }

void TPlugin::SetProgram(VstInt32 program) {
  if (program == 0) AudioEffect::SetProgram(program);
}

void TPlugin::SetProgramManual(VstInt32 program) {
  fUpdating = true;
  try {
    SetProgram(program);
  } catch (...) {
    fUpdating = false;
    throw;
  }
  fUpdating = false;
}

float TPlugin::GetVu() {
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
  if (index < 0 || index > 1) return false;
  char label[kVstMaxLabelLen];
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
  if (text == "receiveVstEvents" || text == "receiveVstMidiEvent") return 1;
  return -1;
}

VstInt32 TPlugin::GetPlugCategory() { return kPlugCategSynth; }

}  // namespace kelvane::vst
