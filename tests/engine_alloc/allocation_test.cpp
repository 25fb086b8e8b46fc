// Counts heap allocations made while the engine renders and handles events
// after its warm-up, including note-ons, and expects none. This executable
// replaces the global allocation functions.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/sample_frames.h"
#include "engine/synth.h"
#include "engine/synth_host.h"
#include "model/env_list.h"

namespace {

// Set by the test only around the code it measures, so allocations made while building events or
// the engine are not counted.
std::atomic<bool> gCounting{false};
// Number of allocations seen while gCounting is set; the test resets it to zero after the warm-up.
std::atomic<long> gAllocations{0};

// Backs every non-aligned operator new, counting the call first so a failing allocation is still
// counted.
void* Allocate(std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1);
  // A zero-byte request becomes one byte so that each call returns a distinct non-null pointer, as
  // operator new must.
  if (size == 0) size = 1;
  void* p = std::malloc(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// Backs the aligned operator new overloads, which the plain free-based deletes below also release.
void* AllocateAligned(std::size_t size, std::align_val_t align) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1);
  const std::size_t a = static_cast<std::size_t>(align);
  // The size is rounded up to a multiple of the alignment, since aligned_alloc requires that; for
  // example 100 bytes at 64-byte alignment become 128.
  void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

// Every global allocation form is routed through the counters, so any heap use inside the engine
// during the measured span shows up.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// The nothrow forms turn the bad_alloc of Allocate into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
// All deletes go to free, matching the malloc and aligned_alloc used above; deletes are not
// counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace kelvane {
namespace {

class THost : public TSynthHost {
 public:
  // Answers each tempo query with 133 bpm and reports success.
  bool GetHostTempo(double& bpm) override {
    bpm = 133.0;
    return true;
  }
};

// 30000 stereo frames of constant level, built before any counting starts.
TStereoData Sample() {
  std::vector<TStereo> v(30000, TStereo{0.25f, -0.25f});
  TStereoData d;
  d.Count = 30000;
  d.Frames = TSampleFrames::Make(v);
  return d;
}

TEST(EngineAllocations, NoneWhileRenderingAndHandlingEvents) {
  constexpr int32_t kBlock = 512;
  THost host;
  TSynth synth(host, 44100.0f, kBlock);
  TEnvList envelopes(44100.0f);
  envelopes.AddSynthEnvelopes();
  // Every envelope except the first is switched on, and one is tempo-synced, so that envelope
  // processing takes part in the measured rendering.
  for (int k = 1; k < envelopes.Count(); ++k) envelopes.GetEnvelope(k).SetUsed(true);
  envelopes.GetEnvelope(4).SetTempoSync(true);
  synth.SetEnvelopes(envelopes);
  synth.SetSample(Sample());
  for (int i = 0; i < TSynth::kParamCount; ++i) synth.SetParameter(i, 0.5f);
  synth.SetParameter(19, 1.0f);  // filter
  synth.SetParameter(24, 1.0f);  // delay
  synth.SetParameter(36, 1.0f);  // reverb

  // Output buffers exist before counting, so Process writes into storage that is already there.
  std::vector<float> l(kBlock), r(kBlock);
  // Each round sends 33 note-ons at deltas 0, 7, ... 224, all inside one 512-frame block, then
  // controllers 74 and 64 (the sustain pedal in MIDI), renders 20 blocks, changes two parameters,
  // sends controller 123 (All Notes Off) and renders 60 more blocks, all while counting.
  auto storm = [&](int rounds) {
    for (int round = 0; round < rounds; ++round) {
      std::vector<TMidiEvent> events;  // built before counting starts
      events.reserve(40);
      for (int k = 0; k < 33; ++k) {
        TMidiEvent e;
        e.DeltaFrames = k * 7;
        e.Data[0] = 0x90;
        e.Data[1] = static_cast<uint8_t>(40 + k);
        e.Data[2] = 100;
        events.push_back(e);
      }
      TMidiEvent cc;
      cc.Data[0] = 0xB0;
      cc.Data[1] = 74;
      cc.Data[2] = 90;
      events.push_back(cc);
      cc.Data[1] = 64;
      cc.Data[2] = 127;
      events.push_back(cc);
      TMidiEvent off;
      off.Data[0] = 0xB0;
      off.Data[1] = 123;
      gCounting = true;
      synth.ProcessEvents(events.data(), static_cast<int32_t>(events.size()));
      for (int b = 0; b < 20; ++b) synth.Process(l.data(), r.data(), kBlock);
      synth.SetParameter(8, 0.1f);
      // Parameter 25 alternates by round: 0.0 on even rounds, 1.0 on odd ones.
      synth.SetParameter(25, round % 2 ? 1.0f : 0.0f, true);
      synth.ProcessEvents(&off, 1);
      for (int b = 0; b < 60; ++b) synth.Process(l.data(), r.data(), kBlock);
      gCounting = false;
    }
  };
  // The counter itself works.
  gCounting = true;
  // Exactly one counted allocation proves the replaced operator new is in use; the delete does not
  // add to the count.
  delete new int(1);
  gCounting = false;
  ASSERT_EQ(gAllocations.load(), 1);

  // One uncounted round lets the engine make any first-use allocations before measuring.
  storm(1);  // warm-up
  gAllocations = 0;
  // Two rounds make parameter 25 take both of its values while counted, including the 1.0 that the
  // single warm-up round never set.
  storm(2);
  EXPECT_EQ(gAllocations.load(), 0);
}

}  // namespace
}  // namespace kelvane
