// Grain rendering cost in ns per grain-frame: the plain per-grain loop against
// the vectorised renderer (SSE2 baseline, AVX2 and the best path of this processor),
// for a dense voice of 64 grains, with and without a distortion curve.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/grain_renderer.h"

namespace {

using namespace kelvane;

constexpr int kGrains = 64;
constexpr int kBlock = 512;

struct Voice {
  TSample sample;
  std::vector<TGrain> fresh, grains;
  std::vector<TGrainRenderJob> jobs;

  Voice(int distortType, int sampleFrames) {
    std::vector<TStereo> frames(sampleFrames);
    for (size_t i = 0; i < frames.size(); ++i)
      frames[i] = {static_cast<float>(std::sin(i * 0.01)), static_cast<float>(std::sin(i * 0.013))};
    TStereoData d;
    d.Count = static_cast<int32_t>(frames.size());
    d.Frames = TSampleFrames::Make(frames);
    sample.SetData(d);
    TRangedDoubleRandomNumberGenerator start(0, sampleFrames * 0.75), rate(0.5, 2.0), pan(-0.5, 0.5),
        distortion(distortType < 0 ? 0.0 : 0.3, distortType < 0 ? 0.0 : 0.9), amplitude(0.3, 0.8), shape(0, 0.98);
    TRangedLongRandomNumberGenerator duration(441, 4000);
    TGrainSource s;
    s.Sample = &sample;
    s.InskipSamplesGenerator = &start;
    s.PlaybackRateGenerator = &rate;
    s.DurationGenerator = &duration;
    s.PanGenerator = &pan;
    s.DistortionGenerator = &distortion;
    s.AmplitudeGenerator = &amplitude;
    s.GrainShapeGenerator = &shape;
    s.PanRandomValue = 1.0f;
    s.Amplitude = 0.5f;
    s.DistortType = distortType < 0 ? TDistortType::dtHard : static_cast<TDistortType>(distortType);
    for (int i = 0; i < kGrains; ++i) {
      TGrain g;
      g.Create(s);
      fresh.push_back(g);
    }
    grains = fresh;
    for (TGrain& g : grains) jobs.push_back({&g, 0});
  }

  // Grains that ended start again, so the voice stays dense.
  void Refill() {
    for (size_t i = 0; i < grains.size(); ++i)
      if (grains[i].AtEnd()) grains[i] = fresh[i];
  }
};

TGrainRendererPath Path(int path) {
  switch (path) {
    case 0: return TGrainRendererPath::Scalar;
    case 1: return TGrainRendererPath::Sse2;
    case 3: return TGrainRendererPath::Avx2;
    default: return TGrainRendererPath::Auto;
  }
}

void BM_Grains(benchmark::State& state) {
  if (!GrainRendererPathSupported(Path(static_cast<int>(state.range(0))))) {
    state.SkipWithError("path not supported by this processor");
    return;
  }
  const int path = static_cast<int>(state.range(0));
  const int distortType = static_cast<int>(state.range(1));
  const int sampleFrames = static_cast<int>(state.range(2));
  Voice voice(distortType, sampleFrames);
  std::vector<float> l(kBlock), r(kBlock);
  for (auto _ : state) {
    voice.Refill();
    if (path == 0)
      RenderGrainsScalar(voice.jobs.data(), kGrains, l.data(), r.data(), kBlock);
    else
      RenderGrains(voice.jobs.data(), kGrains, l.data(), r.data(), kBlock, Path(path));
    benchmark::DoNotOptimize(l.data());
    benchmark::ClobberMemory();
  }
  const double grainFrames = static_cast<double>(state.iterations()) * kGrains * kBlock;
  state.counters["ns_per_grain_frame"] =
      benchmark::Counter(grainFrames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(std::string(GrainRendererPathName(Path(path))) +
                 (sampleFrames > 100000 ? " long-sample" : " short-sample") +
                 (distortType < 0 ? " clean" : std::string(" ") + DistortTypeName(static_cast<TDistortType>(distortType))));
}
// Paths: 0 plain loop, 1 SSE2 kernel, 3 AVX2 kernel, 2 default (the best this
// processor has: AVX-512, AVX2 or the plain loop).
// Distortion: -1 none, else the curve. Sample: 8192 frames (in cache) or
// 2000000 frames (45 s at 44.1 kHz, read from memory).
BENCHMARK(BM_Grains)
    ->ArgsProduct({{0, 1, 3, 2}, {-1, 0, 4, 5, 10}, {2000000}})
    ->ArgsProduct({{0, 2}, {-1}, {8192}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
