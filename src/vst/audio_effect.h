#pragma once
// Our stand-in for the VST 2.4 SDK's plug-in base classes: fills the AEffect
// descriptor and turns the host's calls (dispatcher opcodes,
// processReplacing, setParameter, getParameter) into virtual methods.
// Every call that enters from the host is guarded: no exception ever escapes
// into the host.

#include <memory>
#include <string>

#include "vst/aeff_editor.h"
#include "vst/vst2_abi.h"

namespace kelvane::vst {

class AudioEffect {
 public:
  AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
  virtual ~AudioEffect();
  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  AEffect* GetAeffect() { return &fEffect; }
  static AudioEffect* FromAeffect(AEffect* effect);

  // Opcode dispatch; answers as the standard base classes do for opcodes a
  // subclass does not handle.
  virtual VstIntPtr Dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

  // Host-facing operations.
  virtual void SetSampleRate(float sampleRate) { fSampleRate = sampleRate; }
  virtual void SetBlockSize(VstInt32 blockSize) { fBlockSize = blockSize; }
  virtual void Suspend() {}
  virtual void Resume() {}
  virtual void SetParameter(VstInt32 /*index*/, float /*value*/) {}
  virtual float GetParameter(VstInt32 /*index*/) { return 0.0f; }
  virtual void ProcessReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
  virtual VstInt32 ProcessEvents(VstEvents* /*events*/) { return 0; }
  virtual void SetProgram(VstInt32 program) { fCurProgram = program; }
  virtual void SetProgramName(const std::string& /*name*/) {}
  virtual std::string GetProgramName() { return std::string(); }
  virtual std::string GetParameterLabel(VstInt32 /*index*/) { return std::string(); }
  virtual std::string GetParameterDisplay(VstInt32 /*index*/) { return std::string(); }
  virtual std::string GetParameterName(VstInt32 /*index*/) { return std::string(); }
  // Hands the host a block the plug-in owns until the next call; answers its size.
  virtual VstInt32 GetChunk(void** /*data*/, bool /*isPreset*/) { return 0; }
  virtual VstInt32 SetChunk(void* /*data*/, VstInt32 /*byteSize*/, bool /*isPreset*/) { return 0; }
  virtual float GetVu() { return 0.0f; }

  // AudioEffectX operations.
  virtual bool GetProgramNameIndexed(VstInt32 /*category*/, VstInt32 /*index*/, std::string& /*text*/) { return false; }
  virtual bool BeginSetProgram() { return false; }
  virtual bool EndSetProgram() { return false; }
  virtual bool GetOutputProperties(VstInt32 /*index*/, VstPinProperties* /*properties*/) { return false; }
  virtual bool GetEffectName(std::string& /*name*/) { return false; }
  virtual bool GetVendorString(std::string& /*text*/) { return false; }
  virtual bool GetProductString(std::string& /*text*/) { return false; }
  virtual VstInt32 GetVendorVersion() { return 0; }
  virtual VstInt32 CanDo(const std::string& /*text*/) { return 0; }
  virtual VstInt32 GetPlugCategory() { return kPlugCategUnknown; }
  virtual bool SetBypass(bool bypass) { fBypass = bypass; return true; }

  // Calls to the host.
  VstIntPtr HostCallback(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                         float opt = 0.0f);
  // Sets the parameter through our own SetParameter, then tells the host.
  virtual void SetParameterAutomated(VstInt32 index, float value);
  VstTimeInfo* GetTimeInfo(VstInt32 filter);
  bool WantEvents();
  bool GetHostVendorString(std::string& text);
  bool GetHostProductString(std::string& text);
  VstInt32 GetHostVendorVersion();

  float SampleRate() const { return fSampleRate; }
  VstInt32 BlockSize() const { return fBlockSize; }
  VstInt32 CurProgram() const { return fCurProgram; }
  bool Bypassed() const { return fBypass; }
  AEffEditor* Editor() const { return fEditor.get(); }

 protected:
  // Registers the editor adaptor (sets effFlagsHasEditor); the base class owns it.
  void SetEditor(std::unique_ptr<AEffEditor> editor);
  void FreeEditor() { fEditor.reset(); }

  AEffect fEffect{};
  audioMasterCallback fAudioMaster;
  float fSampleRate = 44100.0f;
  VstInt32 fBlockSize = 1024;
  VstInt32 fNumPrograms;
  VstInt32 fNumParams;
  VstInt32 fCurProgram = 0;
  bool fBypass = false;

 private:
  std::unique_ptr<AEffEditor> fEditor;
};

}  // namespace kelvane::vst
