// Engine workloads. The counter "rtf" is the real-time factor: render time
// divided by the audio time rendered (the fraction of one core the engine
// needs to keep up).

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "core/sample_frames.h"
#include "engine/grain_renderer.h"
#include "engine/synth.h"
#include "engine/synth_host.h"
#include "model/env_list.h"

namespace kelvane {
namespace {

class TBenchHost : public TSynthHost {
 public:
  bool GetHostTempo(double& bpm) override {
    bpm = 120.0;
    return true;
  }
};

constexpr float kRate = 44100.0f;

// CPU time of the calling thread: the machine the benchmarks run on is shared,
// so wall time overstates the engine's own cost.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

TStereoData Sample(double seconds) {
  const int32_t n = static_cast<int32_t>(seconds * kRate);
  std::vector<TStereo> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const float x = 0.3f * static_cast<float>(std::sin(i * 0.0314) + 0.5 * std::sin(i * 0.173));
    v[static_cast<size_t>(i)] = TStereo{x, 0.9f * x};
  }
  TStereoData d;
  d.Count = n;
  d.Frames = TSampleFrames::Make(v);
  return d;
}

struct TWorkload {
  int notes;
  double durationMs;
  double interonsetMs;
  double distortion;
};

struct TRig {
  TRig(int32_t block) : synth(host, kRate, block), envelopes(kRate) {
    envelopes.AddSynthEnvelopes();
    synth.SetEnvelopes(envelopes);
    synth.SetSample(Sample(10.0));
    for (int i = 0; i < TSynth::kParamCount; ++i) {
      synth.SetParameter(i, synth.HostValue(i, synth.ParamValue(i)));
    }
    synth.ApplyPending();
  }
  void Set(int index, double v) {
    synth.SetParameter(index, synth.HostValue(index, v));
    synth.ApplyPending();
  }
  TBenchHost host;
  TSynth synth;
  TEnvList envelopes;
};

void RunWorkload(benchmark::State& state, const TWorkload& w) {
  constexpr int32_t kBlock = 512;
  TRig rig(kBlock);
  rig.Set(6, w.durationMs);     // Duration
  rig.Set(8, w.interonsetMs);   // Interonset
  rig.Set(14, w.distortion);    // Distortion
  rig.Set(19, 1.0);             // Filter on
  rig.Set(22, 1.0);             // LP 24
  rig.Set(24, 1.0);             // Delay
  rig.Set(36, 1.0);             // Reverb
  for (int k = 0; k < w.notes; ++k) {
    TMidiEvent e;
    e.Data[0] = 0x90;
    e.Data[1] = static_cast<uint8_t>(36 + k * 2);
    e.Data[2] = 100;
    rig.synth.ProcessEvents(&e, 1);
  }
  std::vector<float> l(kBlock), r(kBlock);
  for (int b = 0; b < 200; ++b) rig.synth.Process(l.data(), r.data(), kBlock);  // fill the grain slots
  double seconds = 0.0, wall = 0.0;
  int64_t frames = 0;
  for (auto _ : state) {
    const double c0 = ThreadSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    rig.synth.Process(l.data(), r.data(), kBlock);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    seconds += ThreadSeconds() - c0;
    frames += kBlock;
    benchmark::DoNotOptimize(l.data());
  }
  const double audio = static_cast<double>(frames) / kRate;
  state.counters["rtf"] = seconds / audio;
  state.SetLabel(GrainRendererPath());
  state.counters["rtf_wall"] = wall / audio;
}

void BM_WTypical(benchmark::State& state) { RunWorkload(state, {8, 100.0, 30.0, 0.0}); }
void BM_WDense(benchmark::State& state) { RunWorkload(state, {32, 300.0, 5.5, 50.0}); }
void BM_WMax(benchmark::State& state) { RunWorkload(state, {32, 300.0, 1.0, 50.0}); }

// W-dense on the AVX2 path, which processors without AVX-512 take.
void BM_WDenseAvx2(benchmark::State& state) {
  if (!GrainRendererPathSupported(TGrainRendererPath::Avx2)) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  SetAutoGrainRendererPath(TGrainRendererPath::Avx2);
  RunWorkload(state, {32, 300.0, 5.5, 50.0});
  SetAutoGrainRendererPath(TGrainRendererPath::Auto);
}

// W-dense on the plain per-grain loop: the yardstick the vector paths are
// measured against.
void BM_WDenseScalar(benchmark::State& state) {
  SetAutoGrainRendererPath(TGrainRendererPath::Scalar);
  RunWorkload(state, {32, 300.0, 5.5, 50.0});
  SetAutoGrainRendererPath(TGrainRendererPath::Auto);
}

// A chord of 32 note-ons in one block of 128 frames: the cost of that block,
// as a fraction of its 2.9 ms.
void BM_Chord32(benchmark::State& state) {
  constexpr int32_t kBlock = 128;
  TRig rig(kBlock);
  rig.Set(19, 1.0);
  rig.Set(24, 1.0);
  rig.Set(36, 1.0);
  std::vector<float> l(kBlock), r(kBlock);
  TMidiEvent chord[32];
  for (int k = 0; k < 32; ++k) {
    chord[k].Data[0] = 0x90;
    chord[k].Data[1] = static_cast<uint8_t>(30 + k * 2);
    chord[k].Data[2] = 100;
  }
  double seconds = 0.0;
  int64_t blocks = 0;
  for (auto _ : state) {
    const double c0 = ThreadSeconds();
    rig.synth.ProcessEvents(chord, 32);
    rig.synth.Process(l.data(), r.data(), kBlock);
    seconds += ThreadSeconds() - c0;
    ++blocks;
    state.PauseTiming();
    rig.synth.Rebuild(kRate, kBlock);  // all slots free again
    state.ResumeTiming();
  }
  state.counters["block_fraction"] = seconds / blocks / (kBlock / static_cast<double>(kRate));
}

// Memory: heap in use for the engine with 32 voices sounding on a 10 s stereo
// sample. The voices share the sample; note-ons add nothing to the heap.
void BM_Memory32Voices(benchmark::State& state) {
  double before = 0, built = 0, playing = 0;
  for (auto _ : state) {
    before = static_cast<double>(mallinfo2().uordblks);
    auto rig = std::make_unique<TRig>(512);
    built = static_cast<double>(mallinfo2().uordblks);
    for (int k = 0; k < 32; ++k) {
      TMidiEvent e;
      e.Data[0] = 0x90;
      e.Data[1] = static_cast<uint8_t>(30 + k);
      e.Data[2] = 100;
      rig->synth.ProcessEvents(&e, 1);
    }
    std::vector<float> l(512), r(512);
    for (int b = 0; b < 100; ++b) rig->synth.Process(l.data(), r.data(), 512);
    playing = static_cast<double>(mallinfo2().uordblks) - 2 * 512 * sizeof(float);
    benchmark::DoNotOptimize(l.data());
  }
  const double sample = (10.0 * kRate + 3) * sizeof(TStereo);
  state.counters["sample_MB"] = sample / 1e6;
  state.counters["engine_MB"] = (built - before) / 1e6;
  state.counters["voices_and_effects_MB"] = (built - before - sample) / 1e6;
  state.counters["note_on_growth_MB"] = (playing - built) / 1e6;
}

BENCHMARK(BM_WTypical)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WDense)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WMax)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WDenseAvx2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WDenseScalar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Chord32)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_Memory32Voices)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace kelvane
