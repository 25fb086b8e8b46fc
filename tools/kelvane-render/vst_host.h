#pragma once
// A minimal VST 2.4 host for one instrument: loads the .so through its C
// entry point (VSTPluginMain, then main), drives it in the order real hosts
// use (open, sample rate, block size, resume, then per block
// effProcessEvents followed by processReplacing) and answers the host
// callbacks a plug-in asks for.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "vst/vst2_abi.h"

namespace kelvane::render {

class EHostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the host reports to the plug-in as its identity.
inline constexpr const char* kHostVendor = "Halden Works";
inline constexpr const char* kHostProduct = "kelvane-render";
inline constexpr int kHostVersion = 1000;

// One MIDI channel message for the next block.
struct TBlockEvent {
  int32_t Frame;  // offset within the block
  uint8_t Bytes[3];
};

class TVstHost {
 public:
  // Loads the library and creates the plug-in (effOpen included). Raises EHostError.
  explicit TVstHost(const std::string& libraryFile);
  ~TVstHost();  // suspends, closes the plug-in and unloads the library
  TVstHost(const TVstHost&) = delete;
  TVstHost& operator=(const TVstHost&) = delete;

  vst::AEffect& Effect() { return *fEffect; }
  const std::string& LibraryFile() const { return fLibraryFile; }
  intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0);

  // Texts of the plug-in (empty when it does not answer).
  std::string EffectName();
  std::string VendorString();
  std::string ProductString();
  std::string ParamName(int index);
  std::string ParamLabel(int index);
  std::string ParamDisplay(int index);
  std::string ProgramNameIndexed(int index);
  int NumParams() const { return fEffect->numParams; }
  int NumPrograms() const { return fEffect->numPrograms; }
  bool IsSynth() const { return fEffect->flags & vst::effFlagsIsSynth; }
  float GetParameter(int index) { return fEffect->getParameter(fEffect, index); }
  void SetParameter(int index, float value) { fEffect->setParameter(fEffect, index, value); }

  // Must be called while suspended.
  void SetSampleRate(double rate);
  void SetBlockSize(int frames);
  void Resume();
  void Suspend();
  bool Resumed() const { return fResumed; }

  // Transport as reported through audioMasterGetTime.
  void SetTransport(int64_t samplePos, double quarters, double tempo, bool playing);
  void SetTimeSignature(int numerator, int denominator);

  // Hands over the events of the next block (effProcessEvents, also with none),
  // then renders it into left and right (frames <= block size).
  void ProcessBlock(const std::vector<TBlockEvent>& events, int frames, float* left, float* right);

  // Automation the plug-in reported through audioMasterAutomate (last value per parameter).
  const std::map<int, float>& Automation() const { return fAutomation; }
  int AutomationCount() const { return fAutomationCount; }

 private:
  static intptr_t Callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                           float opt);
  intptr_t Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
  std::string Text(int32_t opcode, int32_t index);

  std::string fLibraryFile;
  void* fLibrary = nullptr;
  vst::AEffect* fEffect = nullptr;
  bool fResumed = false;
  bool fProcessing = false;
  double fSampleRate = 44100;
  int fBlockSize = 1024;
  vst::VstTimeInfo fTime{};
  bool fPlaying = false;
  bool fTransportChanged = true;
  std::map<int, float> fAutomation;
  int fAutomationCount = 0;
  // Block buffers: inputs (silence) and outputs, one per pin.
  std::vector<std::vector<float>> fInputs, fOutputs;
  std::vector<float*> fInputPtrs, fOutputPtrs;
  // VstEvents with room for its pointers, and the events themselves.
  std::vector<unsigned char> fEventList;
  std::vector<vst::VstMidiEvent> fMidi;
};

}  // namespace kelvane::render
