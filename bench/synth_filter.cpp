// Grain filter cost per stereo frame at 44100 Hz, for each filter type, with
// the 5 ms refresh re-designing the filter as a voice does.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/synth_filter.h"

namespace {

using kelvane::TFilterType;
using kelvane::TSynthFilter;

// GetParam is bound as the filter's callback. Each call re-designs the filter. The count is raised
// before use, so the first cutoff is 250 Hz and later ones climb by 50 Hz. Call 64 wraps back to
// 200 Hz, keeping the cutoff within 200 to 3350 Hz.
struct Owner {
  TSynthFilter* filter;
  TFilterType type;
  int calls = 0;
  void GetParam(int32_t) {
    ++calls;
    filter->Setup(200.0f + 50.0f * static_cast<float>(calls % 64), 18.0f, type);
  }
};

void BM_SynthFilter(benchmark::State& state) {
  const auto type = static_cast<TFilterType>(state.range(0));
  constexpr int kBlock = 512;
  TSynthFilter filter(44100.0f);
  Owner owner{&filter, type};
  // Through this binding, the refresh calls made during Process reach Owner, so the Setup cost
  // falls inside the timed loop.
  filter.Bind<Owner, &Owner::GetParam>(&owner);
  std::vector<float> l(kBlock), r(kBlock);
  for (int i = 0; i < kBlock; ++i) {
    l[i] = static_cast<float>(std::sin(i * 0.1));
    r[i] = static_cast<float>(std::cos(i * 0.07));
  }
  for (auto _ : state) {
    filter.Process(l.data(), r.data(), kBlock);
    benchmark::DoNotOptimize(l.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
  state.SetLabel(kelvane::FilterTypeName(type));
  // Inverting the rate gives seconds per frame. For example, 1000 iterations of 512 frames in 0.05
  // s is about 1.02e7 frames/s, shown as about 98 ns.
  state.counters["ns_per_frame"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Filter types 0 to 10, eleven cases, each cast straight to TFilterType.
BENCHMARK(BM_SynthFilter)->DenseRange(0, 10);

}  // namespace
