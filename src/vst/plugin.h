#pragma once
// The plug-in object the host talks to: descriptor, dispatcher answers,
// options, the editor adaptor, and (as they land) the bank, the edited
// preset, the sample manager and the sound engine.

#include <cstdint>
#include <string>
#include <vector>

#include "core/types.h"
#include "vst/audio_effect.h"
#include "vst/plugin_editor.h"

namespace kelvane::vst {

inline constexpr const char* kUniqueId = "KLVN";
inline constexpr VstInt32 kPluginVersion = 2200;
inline constexpr VstInt32 kNumParams = 47;
inline constexpr VstInt32 kPluginFlags = effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth;

class TPlugin : public AudioEffect {
 public:
  explicit TPlugin(audioMasterCallback audioMaster);
  ~TPlugin() override;

  // Host-facing overrides.
  void SetSampleRate(float sampleRate) override;
  void Suspend() override;
  void Resume() override;
  void ProcessReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
  VstInt32 ProcessEvents(VstEvents* events) override;
  void SetProgram(VstInt32 program) override;
  float GetVu() override;
  bool BeginSetProgram() override;
  bool EndSetProgram() override;
  bool GetOutputProperties(VstInt32 index, VstPinProperties* properties) override;
  bool GetEffectName(std::string& name) override;
  bool GetVendorString(std::string& text) override;
  bool GetProductString(std::string& text) override;
  VstInt32 GetVendorVersion() override;
  VstInt32 CanDo(const std::string& text) override;
  VstInt32 GetPlugCategory() override;

  void SetProgramManual(VstInt32 program);
  virtual void ResetSound() {}

  // The editor adaptor stores the edited preset when it closes.
  virtual void StorePreset() {}

  bool Done() const { return fDone; }
  void SetDone(bool done) { fDone = done; }
  bool Active() const { return fActive; }
  bool Loading() const { return fLoading; }
  bool AutoStore() const { return fAutoStore; }
  void SetAutoStore(bool value) { fAutoStore = value; }
  bool HintParams() const { return fHintParams; }
  void SetHintParams(bool value) { fHintParams = value; }
  bool Updating() const { return fUpdating; }
  TPluginEditor* PluginEditor() const { return static_cast<TPluginEditor*>(Editor()); }
  // "<vendor>.<product>.<version>" of the host, naming its section of the option file.
  const std::string& HostSection() const { return fHostSection; }

  float VU = 0.0f;
  TSingleBlock Peaks;
  int AutoRndLen = 0;

 protected:
  virtual void CreateObjects();
  virtual void FreeObjects();
  void Rebuild();

  bool fDone = false;
  bool fActive = false;
  bool fLoading = false;
  bool fAutoStore = true;
  bool fHintParams = true;
  bool fUpdateBank = false;
  float fPluginSampleRate = 44100.0f;  // the rate the owned objects were built for
  bool fUpdating = false;
  bool fManual = false;

 private:
  void ReadOptions();
  void WriteOptions();
  std::string MakeHostSection();

  std::string fHostSection;
  std::string fLastBankPath;
};

}  // namespace kelvane::vst
