// Cost of the output effects per stereo frame at 44100 Hz, with settings that
// exercise every path (modulated cross-fed delay, long reverb, enhancer).
// The "time_per_frame" counter (seconds of CPU time per stereo frame) is the
// figure to watch.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dsp/delay.h"
#include "dsp/enhancer.h"
#include "dsp/reverb.h"

namespace kelvane {
namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlock = 512;

struct TBlock {
  std::vector<float> left, right, srcL, srcR;
  TBlock() : left(kBlock), right(kBlock), srcL(kBlock), srcR(kBlock) {
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (int i = 0; i < kBlock; ++i) {
      srcL[i] = dist(gen);
      srcR[i] = dist(gen);
    }
  }
  void Refill() {
    left = srcL;
    right = srcR;
  }
};

void SetUp(TDelay& d) {
  d.SetTimeLeft(375.0f);
  d.SetTimeRight(500.0f);
  d.SetFeedLevel(0.6f);
  d.SetFeedMode(true);
  d.SetWetLevel(0.5f);
  d.SetModDepth(20.0f);
  d.SetModRate(1.5f);
  d.SetLPCutoff(8000.0f);
  d.SetHPCutoff(200.0f);
}

void SetUp(TReverb& r) {
  r.SetLength(80.0f);
  r.SetWidth(100.0f);
  r.SetDryLevel(1.0f);
  r.SetWetLevel(0.7f);
  r.SetLPCutoff(10000.0f);
  r.SetHPCutoff(100.0f);
}

void SetUp(TEnhancer& e) {
  e.SetLow(40.0f);
  e.SetHigh(60.0f);
  e.SetWide(70.0f);
}

void Report(benchmark::State& state) {
  // Seconds of CPU time per stereo frame (printed as e.g. "95n" = 95 ns).
  state.counters["time_per_frame"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBlock,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class T>
void BM_Effect(benchmark::State& state) {
  T effect(kRate);
  SetUp(effect);
  TBlock block;
  for (auto _ : state) {
    block.Refill();  // two 2 KB copies, negligible beside the effects
    effect.Process(block.left.data(), block.right.data(), kBlock);
    benchmark::DoNotOptimize(block.left.data());
    benchmark::ClobberMemory();
  }
  Report(state);
}

void BM_Delay(benchmark::State& state) { BM_Effect<TDelay>(state); }
void BM_Reverb(benchmark::State& state) { BM_Effect<TReverb>(state); }
void BM_Enhancer(benchmark::State& state) { BM_Effect<TEnhancer>(state); }

void BM_Chain(benchmark::State& state) {
  TDelay delay(kRate);
  TReverb reverb(kRate);
  TEnhancer enhancer(kRate);
  SetUp(delay);
  SetUp(reverb);
  SetUp(enhancer);
  TBlock block;
  for (auto _ : state) {
    block.Refill();  // two 2 KB copies, negligible beside the effects
    delay.Process(block.left.data(), block.right.data(), kBlock);
    reverb.Process(block.left.data(), block.right.data(), kBlock);
    enhancer.Process(block.left.data(), block.right.data(), kBlock);
    benchmark::DoNotOptimize(block.left.data());
    benchmark::ClobberMemory();
  }
  Report(state);
}

BENCHMARK(BM_Delay);
BENCHMARK(BM_Reverb);
BENCHMARK(BM_Enhancer);
BENCHMARK(BM_Chain);

}  // namespace
}  // namespace kelvane
