#pragma once
// The plug-in object the host talks to. It owns the edited preset, the bank,
// the sample manager and the sound engine, answers the host's queries, keeps
// the options, and carries out the preset, bank and chunk operations of the
// host and the editor.
//
// Threads. processReplacing and effProcessEvents arrive on the host's audio
// thread, which only talks to the engine (TSynth: lock-free hand-over of
// parameters, immutable published snapshots of sample, envelopes and tuning).
// Everything else runs on the host's user-interface thread and owns the edited
// preset, the bank and the sample manager. A parameter set on the audio thread
// is kept in an atomic mirror and reaches the edited preset the next time the
// user-interface side looks at it (SyncPreset).

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/types.h"
#include "engine/synth_host.h"
#include "model/sample_manager.h"
#include "vst/audio_effect.h"
#include "vst/plugin_editor.h"

namespace kelvane {
class TParamList;
class TPresetList;
class TSynth;
class TEnvList;
class TTuningMap;
}  // namespace kelvane

namespace kelvane::vst {

inline constexpr const char* kUniqueId = "KLVN";
inline constexpr VstInt32 kPluginVersion = 2200;
inline constexpr VstInt32 kNumParams = 47;
inline constexpr VstInt32 kPluginFlags = effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth;
inline constexpr VstInt32 kChangedParam = 46;

class TPlugin : public AudioEffect, private TSynthHost {
 public:
  explicit TPlugin(audioMasterCallback audioMaster);
  ~TPlugin() override;

  // ---- Host-facing overrides
  void SetSampleRate(float sampleRate) override;
  void SetBlockSize(VstInt32 blockSize) override;
  void Suspend() override;
  void Resume() override;
  void ProcessReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
  VstInt32 ProcessEvents(VstEvents* events) override;
  void SetParameter(VstInt32 index, float value) override;
  float GetParameter(VstInt32 index) override;
  void SetProgram(VstInt32 program) override;
  void SetProgramName(const std::string& name) override;
  std::string GetProgramName() override;
  std::string GetParameterLabel(VstInt32 index) override;
  std::string GetParameterDisplay(VstInt32 index) override;
  std::string GetParameterName(VstInt32 index) override;
  VstInt32 GetChunk(void** data, bool isPreset) override;
  VstInt32 SetChunk(void* data, VstInt32 byteSize, bool isPreset) override;
  float GetVu() override;
  bool GetProgramNameIndexed(VstInt32 category, VstInt32 index, std::string& text) override;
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

  // ---- Parameters, presets and bank (user-interface thread)
  // A change made in the editor: plain value, reported to the host as automation.
  void SetEditedParameter(int index, double value);
  // Applies the edited preset (after copying the bank's current preset into it
  // when fromBank) to the sample manager, the engine and the editor.
  virtual void UpdatePreset(bool fromBank);
  void StorePreset();
  void UpdateBank() { StorePreset(); }
  void RestorePreset();
  void ClonePreset();
  bool PresetChanged();
  bool AllowPresetChanged();
  bool SetPresetIndex(int newIndex);
  void LoadPreset(const std::string& fileName);
  bool SavePreset(const std::string& fileName);
  bool LoadBank(const std::string& fileName);
  void SaveBank(const std::string& fileName);
  void NewBank(const std::string& fileName);
  void LoadSample(const std::string& fileName);
  bool LoadTune(const std::string& fileName);

  // ---- State
  bool Done() const { return fDone; }
  void SetDone(bool done) { fDone = done; }
  bool Active() const { return fActive; }
  bool Loading() const { return fLoading; }
  void SetLoading(bool loading) { fLoading = loading; }
  bool AutoStore() const { return fAutoStore; }
  void SetAutoStore(bool value) { fAutoStore = value; }
  bool HintParams() const { return fHintParams; }
  void SetHintParams(bool value) { fHintParams = value; }
  bool Updating() const { return fUpdating; }
  TPluginEditor* PluginEditor() const { return static_cast<TPluginEditor*>(Editor()); }
  // "<vendor>.<product>.<version>" of the host, naming its section of the option file.
  const std::string& HostSection() const { return fHostSection; }
  // The edited preset, brought up to date with changes from other threads.
  TParamList& Preset();
  TPresetList& Bank() { return *fBank; }
  TSampleMngr& SampleMngr() { return *fSampleMngr; }
  TSynth& Synth() { return *fSynth; }
  TEnvList& EnvList();
  TTuningMap& TuningMap();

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
  // The thread applying an editor change (SetEditedParameter), if any: only
  // that thread's parameter changes count as the editor's.
  std::atomic<std::thread::id> fManualThread{};

 private:
  // TSynthHost
  bool GetHostTempo(double& bpm) override;
  void ControllerParametersChanged() override;

  void ReadOptions();
  void WriteOptions();
  std::string MakeHostSection();
  bool OnAudioThread() const;

  // Brings parameter changes made on other threads into the edited preset.
  void SyncPreset();
  // Stores the host value in the edited preset (user-interface thread).
  void ApplyToPreset(int index, float value, bool fromEditor);
  // Hands the edited preset's sample, envelopes and tuning to the engine.
  void PublishSample();
  void PublishEnvelopes();
  void PublishTuning();

  // Handlers of the bank, the preset and the sample manager.
  void BankPresetIndexChange();
  void BankAddSample(const std::string& fileName);
  void SampleProgress(int32_t param, TLoadSampleState state);
  void PresetChange();

  std::string fHostSection;
  std::unique_ptr<TPresetList> fBank;
  std::unique_ptr<TParamList> fPreset;
  std::unique_ptr<TSampleMngr> fSampleMngr;
  std::unique_ptr<TSynth> fSynth;
  std::vector<uint8_t> fChunk;

  // Parameter values as the host last set them, and which of them the edited
  // preset has not taken yet.
  std::array<std::atomic<float>, kNumParams> fHostValues{};
  std::atomic<uint64_t> fHostDirty{0};
  std::atomic<bool> fControllerChanges{false};
  std::atomic<std::thread::id> fAudioThread{};
  std::recursive_mutex fPresetLock;  // user-interface side only; never the audio thread
  bool fSyncing = false;
  bool fConstructed = false;
  bool fDelaySync = false;  // tempo sync of the delay as the edited preset's time units follow it
  std::string fLastBankPath;
};

}  // namespace kelvane::vst
