// A tiny VST 2.4 instrument for the host tests: one oscillator per held key
// (sine or square), a short linear release, two parameters with display texts
// and a state chunk. Square notes start at full level on their first frame,
// so a test can see on which frame a note began.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "vst/vst2_abi.h"

namespace {

using namespace kelvane::vst;

// All plug-in state, reached from the AEffect through its object pointer; the AEffect is embedded,
// so deleting the TTone on effClose frees both.
struct TTone {
  AEffect Effect{};
  audioMasterCallback Host = nullptr;
  float Params[2] = {0.5f, 0.0f};  // Volume (0...1 -> -60...0 dB), Wave (< 0.5 sine, else square)
  double Rate = 44100;
  struct TNote {
    int Key = -1;
    double Phase = 0;
    float Level = 0;  // 1 while held, falling after release
    bool Held = false;
  } Notes[16];
  struct TPending {
    int Frame;
    unsigned char Bytes[3];
  } Pending[256];
  int PendingCount = 0;
  // effGetChunk hands out this buffer's address, so it lives as long as the plug-in.
  unsigned char Chunk[8];
};

TTone* Self(AEffect* e) { return static_cast<TTone*>(e->object); }

// Volume 0.5 gives 10^((30 - 60) / 20) ≈ 0.0316 and 1 gives unity; 0 or below gives silence rather
// than -60 dB.
float Gain(const TTone& t) { return t.Params[0] <= 0 ? 0.0f : std::pow(10.0f, (t.Params[0] * 60 - 60) / 20); }

void Copy(void* ptr, const char* text) { std::strcpy(static_cast<char*>(ptr), text); }

void Midi(TTone& t, const unsigned char* b) {
  int kind = b[0] & 0xF0;
  // A note-on with velocity zero falls through to the release branch, like a note-off.
  if (kind == 0x90 && b[2] > 0) {
    for (auto& n : t.Notes)
      if (n.Level <= 0) {
        // Takes the first silent slot, restarting at phase 0 and full level.
        n = {b[1], 0, 1, true};
        return;
      }
  } else if (kind == 0x80 || kind == 0x90) {
    for (auto& n : t.Notes)
      if (n.Key == b[1] && n.Held) n.Held = false;
  } else if (kind == 0xB0 && b[1] == 123) {
    for (auto& n : t.Notes) n.Held = false;
  }
}

intptr_t Dispatch(AEffect* e, VstInt32 op, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  TTone& t = *Self(e);
  switch (op) {
    case effClose: delete &t; return 1;
    case effSetSampleRate: t.Rate = opt; return 1;
    case effGetParamName: Copy(ptr, index == 0 ? "Volume" : "Wave"); return 1;
    case effGetParamLabel: Copy(ptr, index == 0 ? "dB" : ""); return 1;
    case effGetParamDisplay:
      // The level in dB with one decimal, limited to 8 bytes including the terminator: 0.8 shows
      // -12.0.
      if (index == 0) std::snprintf(static_cast<char*>(ptr), 8, "%.1f", t.Params[0] * 60 - 60);
      else Copy(ptr, t.Params[1] < 0.5f ? "Sine" : "Square");
      return 1;
    case effGetEffectName: Copy(ptr, "Tone"); return 1;
    case effGetVendorString: Copy(ptr, "Kelvane tests"); return 1;
    case effGetProductString: Copy(ptr, "Tone"); return 1;
    case effGetPlugCategory: return kPlugCategSynth;
    case effGetVstVersion: return 2400;
    case effCanDo:
      return std::strcmp(static_cast<const char*>(ptr), "receiveVstEvents") == 0 ||
                     std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0 ? 1 : 0;
    case effGetChunk:
      // Refreshed at each call, so the chunk holds the current two parameters.
      std::memcpy(t.Chunk, t.Params, sizeof t.Params);
      *static_cast<void**>(ptr) = t.Chunk;
      return sizeof t.Chunk;
    case effSetChunk:
      // Only a chunk of exactly 8 bytes is taken.
      if (value != sizeof t.Chunk) return 0;
      std::memcpy(t.Params, ptr, sizeof t.Params);
      return 1;
    case effProcessEvents: {
      auto* list = static_cast<VstEvents*>(ptr);
      t.PendingCount = 0;
      // Non-MIDI events are skipped; beyond 256 the rest are dropped.
      for (int i = 0; i < list->numEvents && t.PendingCount < 256; ++i) {
        if (list->events[i]->type != kVstMidiType) continue;
        auto* m = reinterpret_cast<VstMidiEvent*>(list->events[i]);
        auto& p = t.Pending[t.PendingCount++];
        p.Frame = m->deltaFrames;
        std::memcpy(p.Bytes, m->midiData, 3);
      }
      return 1;
    }
    default: return 0;
  }
}

void Process(AEffect* e, float**, float** out, VstInt32 frames) {
  TTone& t = *Self(e);
  const float gain = Gain(t);
  const bool square = t.Params[1] >= 0.5f;
  // A 50 ms linear release: at 44100 Hz the level falls by 1/2205 per frame.
  const float release = static_cast<float>(1.0 / (0.05 * t.Rate));
  int next = 0;
  for (int i = 0; i < frames; ++i) {
    while (next < t.PendingCount && t.Pending[next].Frame <= i) Midi(t, t.Pending[next++].Bytes);
    float sum = 0;
    for (auto& n : t.Notes) {
      if (n.Level <= 0) continue;
      double f = 440.0 * std::pow(2.0, (n.Key - 69) / 12.0);
      // Square is +1 for the first half of the cycle and starts at phase 0, so its first frame is
      // already non-zero.
      double s = square ? (n.Phase < 0.5 ? 1.0 : -1.0) : std::sin(2 * M_PI * n.Phase);
      // The 0.25 factor means one square voice at unity gain peaks at 0.25.
      sum += static_cast<float>(s) * n.Level * gain * 0.25f;
      n.Phase += f / t.Rate;
      // Keeps the phase in [0, 1).
      n.Phase -= std::floor(n.Phase);
      if (!n.Held) n.Level = std::max(0.0f, n.Level - release);
    }
    out[0][i] = sum;
    // The right channel carries half the left level.
    out[1][i] = sum * 0.5f;
  }
  // Events are not carried over into the next block.
  t.PendingCount = 0;
}

void SetParam(AEffect* e, VstInt32 index, float v) {
  if (index >= 0 && index < 2) Self(e)->Params[index] = v;
}
float GetParam(AEffect* e, VstInt32 index) { return index >= 0 && index < 2 ? Self(e)->Params[index] : 0; }

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
  // No plug-in is created unless the host answers a non-zero version.
  if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0) == 0) return nullptr;
  auto* t = new (std::nothrow) TTone;
  if (!t) return nullptr;
  AEffect& e = t->Effect;
  e.magic = kEffectMagic;
  e.dispatcher = Dispatch;
  e.setParameter = SetParam;
  e.getParameter = GetParam;
  e.numParams = 2;
  e.numOutputs = 2;
  // With program chunks, state goes through effGetChunk and effSetChunk.
  e.flags = effFlagsCanReplacing | effFlagsIsSynth | effFlagsProgramChunks;
  e.object = t;
  e.uniqueID = FourCC('T', 'o', 'n', 'e');
  e.processReplacing = Process;
  t->Host = host;
  return &e;
}
