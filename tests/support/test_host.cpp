/*
 * TestHost loads the plug-in library, creates effects through a named entry symbol and acts as
 * their host callback. It logs each opcode and each automation under a lock and answers version,
 * vendor, product, time and MIDI queries from its public fields. A process-wide map under a mutex
 * sends each callback to the host that owns the effect. While an entry call is running and no
 * effect exists yet, a thread_local pointer stands in for that map. Render advances the sample
 * position that the time query reports, and SendMidi and Render wrap the VST calls with buffers
 * built on the spot.
 */
#include "support/test_host.h"

#include <cstring>

namespace kelvane::test {
namespace {
// The entry call happens before the plug-in has an AEffect to carry the host
// object, so the host being asked is remembered here (tests are single-host
// per thread).
thread_local TestHost* gCreatingHost = nullptr;
// gHostsLock guards gHosts, which Create, Close, the destructor and Callback all use, possibly
// from different threads.
std::mutex gHostsLock;
std::map<vst::AEffect*, TestHost*> gHosts;
}  // namespace

TestHost::TestHost(const std::string& libraryPath) {
  // RTLD_NOW resolves every symbol at load time, and a failed load leaves fLibrary null, so Symbol
  // and Create then return null.
  fLibrary = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
}

TestHost::~TestHost() {
  std::lock_guard<std::mutex> guard(gHostsLock);
  // This drops every effect still mapped to this host, so later callbacks for them take the
  // no-host path instead of reaching a destroyed object.
  for (auto it = gHosts.begin(); it != gHosts.end();) it = it->second == this ? gHosts.erase(it) : std::next(it);
  // The library stays loaded: plug-in code may still be referenced by static
  // destructors registered during the test.
}

void* TestHost::Symbol(const char* name) const { return fLibrary ? dlsym(fLibrary, name) : nullptr; }

vst::AEffect* TestHost::Create(const char* entry) {
  using Entry = vst::AEffect* (*)(vst::audioMasterCallback);
  auto fn = reinterpret_cast<Entry>(Symbol(entry));
  if (fn == nullptr) return nullptr;
  // Callbacks made inside the entry call carry no registered effect yet, so they find this host
  // through gCreatingHost.
  gCreatingHost = this;
  vst::AEffect* e = fn(&TestHost::Callback);
  gCreatingHost = nullptr;
  if (e != nullptr) {
    std::lock_guard<std::mutex> guard(gHostsLock);
    // From here on, callbacks are matched by effect pointer, which works from any thread.
    gHosts[e] = this;
  }
  return e;
}

vst::VstIntPtr TestHost::Dispatch(vst::AEffect* e, vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value,
                                  void* ptr, float opt) {
  return e->dispatcher(e, opcode, index, value, ptr, opt);
}

std::string TestHost::Text(vst::AEffect* e, vst::VstInt32 opcode, vst::VstInt32 index, size_t bufferSize) {
  // The buffer is one byte larger than bufferSize and zero-filled, so the text stays terminated
  // even when the plug-in fills all bufferSize bytes.
  std::vector<char> buffer(bufferSize + 1, '\0');
  Dispatch(e, opcode, index, 0, buffer.data());
  return std::string(buffer.data());
}

void TestHost::Close(vst::AEffect* e) {
  Dispatch(e, vst::effClose);
  // The entry is removed only after effClose, so callbacks made during close still reach this
  // host.
  std::lock_guard<std::mutex> guard(gHostsLock);
  gHosts.erase(e);
}

// Each message is [status, data1, data2, deltaFrames], and missing entries become 0. Both vectors
// stay alive until the dispatch returns.
void TestHost::SendMidi(vst::AEffect* e, const std::vector<std::vector<int>>& messages) {
  std::vector<vst::VstMidiEvent> events(messages.size());
  std::vector<char> storage(sizeof(vst::VstEvents) + sizeof(vst::VstEvent*) * messages.size(), 0);
  auto* list = reinterpret_cast<vst::VstEvents*>(storage.data());
  list->numEvents = static_cast<vst::VstInt32>(messages.size());
  for (size_t i = 0; i < messages.size(); ++i) {
    vst::VstMidiEvent& ev = events[i];
    std::memset(&ev, 0, sizeof(ev));
    ev.type = vst::kVstMidiType;
    ev.byteSize = 24;
    const auto& m = messages[i];
    ev.midiData[0] = static_cast<char>(m.size() > 0 ? m[0] : 0);
    ev.midiData[1] = static_cast<char>(m.size() > 1 ? m[1] : 0);
    ev.midiData[2] = static_cast<char>(m.size() > 2 ? m[2] : 0);
    ev.deltaFrames = m.size() > 3 ? m[3] : 0;
    list->events[i] = reinterpret_cast<vst::VstEvent*>(&ev);
  }
  Dispatch(e, vst::effProcessEvents, 0, 0, list);
}

void TestHost::Render(vst::AEffect* e, std::vector<float>& left, std::vector<float>& right, int frames) {
  // Outputs are prefilled with 1.0 and inputs are zero, so output left unwritten by
  // processReplacing keeps the value 1.0.
  left.assign(static_cast<size_t>(frames), 1.0f);
  right.assign(static_cast<size_t>(frames), 1.0f);
  float* outputs[2] = {left.data(), right.data()};
  std::vector<float> inL(static_cast<size_t>(frames)), inR(static_cast<size_t>(frames));
  float* inputs[2] = {inL.data(), inR.data()};
  e->processReplacing(e, inputs, outputs, frames);
  // The position advances by the frames rendered, and the next audioMasterGetTime reports it as
  // samplePos.
  fSamplePos += frames;
}

std::vector<TestHost::Automation> TestHost::Automations() const {
  std::lock_guard<std::mutex> guard(fLock);
  return fAutomations;
}

std::vector<int> TestHost::OpcodesSeen() const {
  std::lock_guard<std::mutex> guard(fLock);
  return fOpcodes;
}

void TestHost::ClearLog() {
  std::lock_guard<std::mutex> guard(fLock);
  fAutomations.clear();
  fOpcodes.clear();
}

vst::VstIntPtr TestHost::Callback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                  vst::VstIntPtr value, void* ptr, float opt) {
  TestHost* host = nullptr;
  {
    std::lock_guard<std::mutex> guard(gHostsLock);
    auto it = gHosts.find(effect);
    if (it != gHosts.end()) host = it->second;
  }
  if (host == nullptr) host = gCreatingHost;
  // When no host is known, the callback still answers the version query with 2400 and returns 0
  // for everything else.
  if (host == nullptr) return opcode == vst::audioMasterVersion ? 2400 : 0;
  return host->Answer(effect, opcode, index, value, ptr, opt);
}

vst::VstIntPtr TestHost::Answer(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr,
                                void* ptr, float opt) {
  {
    std::lock_guard<std::mutex> guard(fLock);
    fOpcodes.push_back(opcode);
    // For audioMasterAutomate, index is the parameter and opt its new value.
    if (opcode == vst::audioMasterAutomate) fAutomations.push_back({index, opt});
  }
  switch (opcode) {
    case vst::audioMasterVersion:
      return VersionAnswer;
    case vst::audioMasterGetVendorString:
      if (Vendor.empty()) return 0;
      std::strncpy(static_cast<char*>(ptr), Vendor.c_str(), 63);
      return 1;
    case vst::audioMasterGetProductString:
      if (Product.empty()) return 0;
      std::strncpy(static_cast<char*>(ptr), Product.c_str(), 63);
      return 1;
    case vst::audioMasterGetVendorVersion:
      return VendorVersion;
    case vst::audioMasterGetTime:
      // fTimeInfo is a member, so the returned pointer stays valid after the call. Each query
      // resets it and refills it from the current fields.
      fTimeInfo = {};
      fTimeInfo.samplePos = fSamplePos;
      fTimeInfo.sampleRate = 44100.0;
      fTimeInfo.tempo = Tempo;
      fTimeInfo.timeSigNumerator = 4;
      fTimeInfo.timeSigDenominator = 4;
      fTimeInfo.flags = vst::kVstTransportPlaying | (TempoValid ? vst::kVstTempoValid : 0);
      return reinterpret_cast<vst::VstIntPtr>(&fTimeInfo);
    case vst::audioMasterWantMidi:
      return 1;
    default:
      return 0;
  }
}

}  // namespace kelvane::test
