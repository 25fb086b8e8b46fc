/*
 * Hosts one VST 2.4 plug-in from a shared library. The constructor loads it, creates and checks
 * the AEffect, then opens it; the destructor undoes these steps in reverse. Dispatch forwards host
 * requests to the plug-in's dispatcher, and the static Callback routes the plug-in's requests to
 * Answer of the owning host. That host is found through resvd1 or, during creation, through a
 * thread-local pointer. SetSampleRate and SetBlockSize prepare the plug-in and its buffers before
 * Resume, and ProcessBlock then sends each block's MIDI and renders audio with the time info set
 * by SetTransport.
 */
#include "vst_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvane::render {

using namespace kelvane::vst;

namespace {

using TEntry = AEffect* (*)(audioMasterCallback);

// The host whose plug-in is being created: during the entry call the plug-in
// may call back before its AEffect carries our pointer.
thread_local TVstHost* sCreating = nullptr;

// Copies at most size - 1 characters and always terminates, so size must be at least 1; a null
// target is ignored.
void CopyText(void* ptr, const char* text, size_t size) {
  if (!ptr) return;
  std::strncpy(static_cast<char*>(ptr), text, size - 1);
  static_cast<char*>(ptr)[size - 1] = '\0';
}

// Position, tempo, bar and time signature are always reported; the playing and changed flags are
// added per block.
constexpr VstInt32 kTimeFlagsKnown = kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;

}  // namespace

TVstHost::TVstHost(const std::string& libraryFile) : fLibraryFile(libraryFile) {
  fLibrary = dlopen(libraryFile.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!fLibrary) {
    const char* why = dlerror();
    throw EHostError("cannot load plug-in \"" + libraryFile + "\": " + (why ? why : "unknown error"));
  }
  auto entry = reinterpret_cast<TEntry>(dlsym(fLibrary, "VSTPluginMain"));
  if (!entry) entry = reinterpret_cast<TEntry>(dlsym(fLibrary, "main"));
  if (!entry) {
    dlclose(fLibrary);
    throw EHostError("\"" + libraryFile + "\" is not a VST 2.4 plug-in (no VSTPluginMain or main)");
  }
  fTime.sampleRate = fSampleRate;
  fTime.tempo = 120;
  fTime.timeSigNumerator = 4;
  fTime.timeSigDenominator = 4;

  // Set only around the entry call, so callbacks made before resvd1 is stored still reach this
  // host.
  sCreating = this;
  AEffect* effect = entry(&TVstHost::Callback);
  sCreating = nullptr;
  if (!effect || effect->magic != kEffectMagic) {
    dlclose(fLibrary);
    throw EHostError("\"" + libraryFile + "\" did not create a plug-in" +
                     (effect ? " (wrong magic number)" : ""));
  }
  fEffect = effect;
  // From here on, Callback finds this host through resvd1 instead of the thread-local pointer.
  fEffect->resvd1 = reinterpret_cast<VstIntPtr>(this);
  if (!fEffect->processReplacing || !(fEffect->flags & effFlagsCanReplacing)) {
    // The plug-in already exists at this point, so it is closed before its library is unloaded.
    Dispatch(effClose);
    dlclose(fLibrary);
    throw EHostError("\"" + libraryFile + "\" cannot process in replacing mode");
  }
  if (fEffect->numOutputs < 1 || fEffect->numOutputs > 64 || fEffect->numInputs < 0 || fEffect->numInputs > 64) {
    Dispatch(effClose);
    dlclose(fLibrary);
    throw EHostError("\"" + libraryFile + "\" announces an unusable number of inputs or outputs");
  }
  Dispatch(effOpen);
}

TVstHost::~TVstHost() {
  // Stops processing and switches mains off first, so the plug-in is never closed while resumed.
  if (fResumed) Suspend();
  Dispatch(effClose);  // the plug-in frees itself
  fEffect = nullptr;
  dlclose(fLibrary);
}

intptr_t TVstHost::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  return fEffect->dispatcher(fEffect, opcode, index, value, ptr, opt);
}

std::string TVstHost::Text(int32_t opcode, int32_t index) {
  // Plug-ins often write past the documented sizes: give them room.
  char buffer[1024] = {};
  Dispatch(opcode, index, 0, buffer, 0);
  // Terminates the text even when the plug-in filled the whole buffer without a terminator.
  buffer[sizeof buffer - 1] = '\0';
  return buffer;
}

std::string TVstHost::EffectName() { return Text(effGetEffectName, 0); }
std::string TVstHost::VendorString() { return Text(effGetVendorString, 0); }
std::string TVstHost::ProductString() { return Text(effGetProductString, 0); }
std::string TVstHost::ParamName(int index) { return Text(effGetParamName, index); }
std::string TVstHost::ParamLabel(int index) { return Text(effGetParamLabel, index); }
std::string TVstHost::ParamDisplay(int index) { return Text(effGetParamDisplay, index); }

std::string TVstHost::ProgramNameIndexed(int index) {
  char buffer[1024] = {};
  // A zero return means the plug-in has no name for this index, and the result is then empty.
  if (!Dispatch(effGetProgramNameIndexed, index, -1, buffer, 0)) return "";
  buffer[sizeof buffer - 1] = '\0';
  return buffer;
}

void TVstHost::SetSampleRate(double rate) {
  fSampleRate = rate;
  fTime.sampleRate = rate;
  Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

void TVstHost::SetBlockSize(int frames) {
  fBlockSize = frames;
  Dispatch(effSetBlockSize, 0, frames);
  // Replacing the buffers invalidates the old data pointers, so both pointer lists are rebuilt
  // afterwards.
  fInputs.assign(fEffect->numInputs, std::vector<float>(frames, 0.0f));
  fOutputs.assign(fEffect->numOutputs, std::vector<float>(frames, 0.0f));
  fInputPtrs.clear();
  fOutputPtrs.clear();
  for (auto& b : fInputs) fInputPtrs.push_back(b.data());
  for (auto& b : fOutputs) fOutputPtrs.push_back(b.data());
}

void TVstHost::Resume() {
  // If SetBlockSize was never called, buffers are allocated here at the current block size (1024
  // by default).
  if (fOutputs.empty()) SetBlockSize(fBlockSize);
  Dispatch(effMainsChanged, 0, 1);
  Dispatch(effStartProcess);
  fResumed = true;
}

void TVstHost::Suspend() {
  Dispatch(effStopProcess);
  Dispatch(effMainsChanged, 0, 0);
  fResumed = false;
}

void TVstHost::SetTransport(int64_t samplePos, double quarters, double tempo, bool playing) {
  // The changed flag is raised only when playing toggles. It starts true, so the first block
  // reports a change, and ProcessBlock clears it after each block.
  if (playing != fPlaying) fTransportChanged = true;
  fPlaying = playing;
  fTime.samplePos = static_cast<double>(samplePos);
  fTime.ppqPos = quarters;
  fTime.tempo = tempo;
  // Bar length in quarters: 4/4 gives 4, and 3/4 or 6/8 give 3.
  double bar = fTime.timeSigNumerator * 4.0 / fTime.timeSigDenominator;
  // For quarters 7.5 in 3/4, floor(2.5) * 3 gives a bar start of 6. The 1e-9 keeps a position that
  // lies on a bar line but rounds just below it out of the previous bar.
  fTime.barStartPos = bar > 0 ? std::floor(quarters / bar + 1e-9) * bar : 0;
}

void TVstHost::SetTimeSignature(int numerator, int denominator) {
  fTime.timeSigNumerator = numerator;
  fTime.timeSigDenominator = denominator;
}

void TVstHost::ProcessBlock(const std::vector<TBlockEvent>& events, int frames, float* left, float* right) {
  // Frames must fit the buffers sized by SetBlockSize.
  if (frames > fBlockSize || frames < 0) throw EHostError("block larger than the announced block size");
  fTime.flags = kTimeFlagsKnown | (fPlaying ? kVstTransportPlaying : 0) | (fTransportChanged ? kVstTransportChanged : 0);

  // VstEvents: the count, a reserved word, then the event pointers inline.
  size_t n = events.size();
  // Both buffers are members reused for every block. The list points into fMidi, so fMidi must not
  // be resized after the pointers are taken.
  fMidi.assign(n, VstMidiEvent{});
  // Reserves at least two pointer slots. With five events, the buffer is the header offset plus
  // five pointers.
  fEventList.assign(offsetof(VstEvents, events) + std::max<size_t>(n, 2) * sizeof(VstEvent*), 0);
  auto* list = reinterpret_cast<VstEvents*>(fEventList.data());
  list->numEvents = static_cast<VstInt32>(n);
  for (size_t i = 0; i < n; ++i) {
    VstMidiEvent& m = fMidi[i];
    m.type = kVstMidiType;
    m.byteSize = sizeof(VstMidiEvent) - 2 * sizeof(VstInt32);
    m.deltaFrames = events[i].Frame;
    m.flags = kVstMidiEventIsRealtime;
    for (int b = 0; b < 3; ++b) m.midiData[b] = static_cast<char>(events[i].Bytes[b]);
    list->events[i] = reinterpret_cast<VstEvent*>(&m);
  }
  fProcessing = true;
  // Sent even with no events, before processReplacing, as the header describes.
  Dispatch(effProcessEvents, 0, 0, list);

  // Only the frames about to be rendered are zeroed, so an output the plug-in leaves untouched is
  // silent.
  for (auto& b : fOutputs) std::fill(b.begin(), b.begin() + frames, 0.0f);
  fEffect->processReplacing(fEffect, fInputPtrs.data(), fOutputPtrs.data(), frames);
  fProcessing = false;
  fTransportChanged = false;

  // Mono plug-ins play on both sides; further outputs are not mixed in.
  const float* l = fOutputs[0].data();
  // With a single output, the right channel repeats the left.
  const float* r = fOutputs.size() > 1 ? fOutputs[1].data() : l;
  std::copy(l, l + frames, left);
  std::copy(r, r + frames, right);
}

intptr_t TVstHost::Callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  // Requests made before creation, or outside any host, fall back to the host currently being
  // created.
  TVstHost* host = effect && effect->resvd1 ? reinterpret_cast<TVstHost*>(effect->resvd1) : sCreating;
  // With no host to ask, only the version query is answered.
  if (!host) return opcode == audioMasterVersion ? 2400 : 0;
  return host->Answer(opcode, index, value, ptr, opt);
}

intptr_t TVstHost::Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterAutomate:
      // Keeps the last value per parameter index, while the count includes every report.
      fAutomation[index] = opt;
      ++fAutomationCount;
      return 1;
    case audioMasterCurrentId: return 0;
    case audioMasterIdle: return 0;
    case audioMasterWantMidi: return 1;
    case audioMasterGetTime:
      (void)value;  // we always fill every field we know
      return reinterpret_cast<intptr_t>(&fTime);
    case audioMasterProcessEvents: return 0;  // MIDI from the plug-in is not recorded
    case audioMasterSizeWindow: return 0;
    case audioMasterGetSampleRate: return static_cast<intptr_t>(fSampleRate);
    case audioMasterGetBlockSize: return fBlockSize;
    // Reports 2 only inside ProcessBlock's dispatch and render calls, and 1 otherwise.
    case audioMasterGetCurrentProcessLevel: return fProcessing ? 2 : 1;  // audio thread, else user thread
    case audioMasterGetVendorString: CopyText(ptr, kHostVendor, kVstMaxVendorStrLen); return 1;
    case audioMasterGetProductString: CopyText(ptr, kHostProduct, kVstMaxProductStrLen); return 1;
    case audioMasterGetVendorVersion: return kHostVersion;
    case audioMasterCanDo: {
      if (!ptr) return 0;
      std::string what(static_cast<const char*>(ptr));
      // Only these three capabilities are claimed, and every other query answers 0.
      return (what == "sendVstEvents" || what == "sendVstMidiEvent" || what == "sendVstTimeInfo") ? 1 : 0;
    }
    case audioMasterGetLanguage: return 1;
    case audioMasterUpdateDisplay: return 1;
    case audioMasterBeginEdit:
    case audioMasterEndEdit: return 1;
    default: return 0;
  }
}

}  // namespace kelvane::render
