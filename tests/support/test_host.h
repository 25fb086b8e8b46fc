#pragma once
// A small VST 2.4 host for tests: loads a plug-in .so through its C entry
// point and answers the host callbacks, recording what the plug-in asked.

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vst/vst2_abi.h"

namespace kelvane::test {

class TestHost {
 public:
  struct Automation {
    int Index;
    float Value;
  };

  explicit TestHost(const std::string& libraryPath);
  ~TestHost();

  bool Loaded() const { return fLibrary != nullptr; }
  // Calls the entry point (by symbol name) and answers the new plug-in or null.
  vst::AEffect* Create(const char* entry = "VSTPluginMain");
  void* Symbol(const char* name) const;

  vst::VstIntPtr Dispatch(vst::AEffect* e, vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0,
                          void* ptr = nullptr, float opt = 0.0f);
  std::string Text(vst::AEffect* e, vst::VstInt32 opcode, vst::VstInt32 index = 0, size_t bufferSize = 256);
  void Close(vst::AEffect* e);

  // Sends MIDI messages (status, data1, data2, deltaFrames) through effProcessEvents.
  void SendMidi(vst::AEffect* e, const std::vector<std::vector<int>>& messages);
  // Renders frames into left/right.
  void Render(vst::AEffect* e, std::vector<float>& left, std::vector<float>& right, int frames);

  // Host answers.
  vst::VstIntPtr VersionAnswer = 2400;
  std::string Vendor = "Kelvane Tests";
  std::string Product = "TestHost";
  vst::VstInt32 VendorVersion = 1;
  double Tempo = 120.0;
  bool TempoValid = true;

  std::vector<Automation> Automations() const;
  std::vector<int> OpcodesSeen() const;
  void ClearLog();

 private:
  static vst::VstIntPtr Callback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                 vst::VstIntPtr value, void* ptr, float opt);
  vst::VstIntPtr Answer(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value,
                        void* ptr, float opt);

  void* fLibrary = nullptr;
  mutable std::mutex fLock;
  std::vector<Automation> fAutomations;
  std::vector<int> fOpcodes;
  vst::VstTimeInfo fTimeInfo{};
  double fSamplePos = 0.0;
};

}  // namespace kelvane::test
