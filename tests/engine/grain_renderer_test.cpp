#include "engine/grain_renderer.h"

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/grain_draws.h"

namespace kelvane {
namespace {

// Random frames of one of these kinds.
enum class TFrames {
  Plain,
  // Every 150th frame or so holds a value that makes its windows wide (tiny
  // beside the others, subnormal, or a negative zero).
  SomeWide,
  // Full values beside values 2^-23 times smaller with all mantissa bits
  // set: windows that are narrow by the last bit (span 47).
  AtNarrowLimit,
};

TStereoData MakeData(int frames, unsigned seed, TFrames kind = TFrames::Plain) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::uniform_int_distribution<int> every(0, 149);
  std::uniform_int_distribution<int32_t> mantissa(1 << 23, (1 << 24) - 1);
  const float odd[] = {1e-20f, -3e-17f, 2e-40f, -0.0f, 7.5e-15f};
  std::vector<TStereo> f(frames);
  for (size_t i = 0; i < f.size(); ++i) {
    TStereo& s = f[i];
    s = {d(rng), d(rng)};
    if (kind == TFrames::SomeWide && every(rng) == 0) s.Left = odd[every(rng) % 5];
    if (kind == TFrames::SomeWide && every(rng) == 0) s.Right = odd[every(rng) % 5];
    if (kind == TFrames::AtNarrowLimit) {
      const int exponent = i % 2 ? -48 : -24;  // lowest set bits 2^-48 and 2^-24, highest 2^-1
      s = {std::ldexp(static_cast<float>(mantissa(rng) | 1), exponent) * (every(rng) % 2 ? 1.0f : -1.0f),
           std::ldexp(static_cast<float>(mantissa(rng) | 1), exponent)};
    }
  }
  TStereoData data;
  data.Count = frames;
  data.Frames = TSampleFrames::Make(f);
  return data;
}

// Draws grains as a voice would, with every property spread wide, including
// very short grains (phase changes inside a block) and reads past the end.
class GrainFactory {
 public:
  explicit GrainFactory(unsigned seed, TFrames kind = TFrames::Plain) : fRng(seed) {
    fSamples[0].SetData(MakeData(5000, seed, kind));
    fSamples[1].SetData(MakeData(7, seed + 1));
    // fSamples[2] stays empty; fSamples[3] holds values no sound file should.
    std::vector<TStereo> odd = {{1e30f, -1e30f}, {INFINITY, 0.5f}, {NAN, -0.25f}, {1e-40f, -1e-42f},
                                {-0.0f, 0.0f},   {3.5f, -7.25f},   {0.5f, NAN},   {-1e6f, 1e6f}};
    TStereoData data;
    data.Count = static_cast<int32_t>(odd.size());
    data.Frames = TSampleFrames::Make(odd);
    fSamples[3].SetData(data);
    fDraws.amplitude.Range(0.1, 1.0);
    fDraws.shape.Range(0, 0.98);
  }

  TGrain Make(int distortType) {
    std::uniform_int_distribution<int> pick(0, 10);
    const int which = pick(fRng);
    fDraws.source.Sample = &fSamples[which < 8 ? 0 : which - 7];
    fDraws.start.Range(0, which < 8 ? 4900 : 10);
    fDraws.rate.Range(0.25, which == 3 ? 40.0 : 3.0);
    const int kind = pick(fRng);
    if (kind < 3)
      fDraws.duration.Range(3, 12);
    else if (kind < 8)
      fDraws.duration.Range(441, 2400);
    else
      fDraws.duration.Range(13, 300);
    fDraws.distortion.Range(kind == 5 ? 0.0 : -0.2, kind == 6 ? 2.0 : 1.0);
    fDraws.source.PanValue = 0.5f;
    fDraws.source.PanRandomValue = 1.0f;
    fDraws.source.Amplitude = 0.7f;
    fDraws.source.DistortType = static_cast<TDistortType>(distortType);
    TGrain g;
    g.Create(fDraws.source);
    return g;
  }

  std::mt19937& Rng() { return fRng; }

 private:
  std::mt19937 fRng;
  TSample fSamples[4];
  test::GrainDraws fDraws;
};

// The vectorised paths; each is tested where the processor has it.
constexpr TGrainRendererPath kVectorPaths[] = {TGrainRendererPath::Avx512, TGrainRendererPath::Avx2,
                                               TGrainRendererPath::Sse2};

bool SameState(const TGrain& a, const TGrain& b) {
  return a.fIndex == b.fIndex && a.fY1 == b.fY1 && a.fY2 == b.fY2 && a.fB1 == b.fB1 &&
         a.fCounter0 == b.fCounter0 && a.fCounter1 == b.fCounter1 && a.fCounter2 == b.fCounter2 &&
         a.fPhaseIncrement1 == b.fPhaseIncrement1 && a.fPhaseIncrement2 == b.fPhaseIncrement2;
}

// Runs a voice-like sequence of blocks twice, once through the plain loop and
// once through the vectorised renderer, and compares every bit.
void CompareRuns(unsigned seed, int distortMode, const std::vector<int>& blockSizes,
                 TGrainRendererPath path = TGrainRendererPath::Auto, TFrames kind = TFrames::Plain) {
  GrainFactory factory(seed, kind);
  std::mt19937& rng = factory.Rng();
  std::uniform_int_distribution<int> typePick(0, kDistortTypeCount - 1);
  auto type = [&] { return distortMode < 0 ? typePick(rng) : distortMode; };

  std::vector<TGrain> plain, vec;
  for (int i = 0; i < 23; ++i) plain.push_back(factory.Make(type()));
  vec = plain;
  const int maxBlock = 1100;
  std::vector<float> initL(maxBlock), initR(maxBlock);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);

  for (size_t b = 0; b < blockSizes.size(); ++b) {
    const int n = blockSizes[b];
    for (float& x : initL) x = d(rng);
    for (float& x : initR) x = d(rng);
    initL[0] = 0.0f;
    std::vector<float> l1 = initL, r1 = initR, l2 = initL, r2 = initR;
    // New grains start somewhere in the block, some past its end.
    std::uniform_int_distribution<int> off(0, n + 2);
    std::vector<int32_t> offsets(plain.size(), 0);
    const size_t newcomers = plain.size();
    for (int i = 0; i < 9; ++i) {
      const TGrain g = factory.Make(type());
      plain.push_back(g);
      vec.push_back(g);
      offsets.push_back(off(rng));
    }
    (void)newcomers;
    std::vector<TGrainRenderJob> jp, jv;
    for (size_t i = 0; i < plain.size(); ++i) {
      jp.push_back({&plain[i], offsets[i]});
      jv.push_back({&vec[i], offsets[i]});
    }
    RenderGrainsScalar(jp.data(), static_cast<int32_t>(jp.size()), l1.data(), r1.data(), n);
    RenderGrains(jv.data(), static_cast<int32_t>(jv.size()), l2.data(), r2.data(), n, path);
    ASSERT_EQ(std::memcmp(l1.data(), l2.data(), sizeof(float) * maxBlock), 0)
        << "left, seed " << seed << " block " << b << " size " << n;
    ASSERT_EQ(std::memcmp(r1.data(), r2.data(), sizeof(float) * maxBlock), 0)
        << "right, seed " << seed << " block " << b << " size " << n;
    for (size_t i = 0; i < plain.size(); ++i) {
      ASSERT_TRUE(SameState(plain[i], vec[i])) << "grain " << i << " block " << b;
      ASSERT_EQ(plain[i].AtEnd(), vec[i].AtEnd());
    }
    // The voice frees ended grains.
    std::vector<TGrain> keepP, keepV;
    for (size_t i = 0; i < plain.size(); ++i) {
      if (!plain[i].AtEnd()) {
        keepP.push_back(plain[i]);
        keepV.push_back(vec[i]);
      }
    }
    plain.swap(keepP);
    vec.swap(keepV);
  }
}

TEST(GrainRenderer, BitIdenticalToSynthesizeForEveryDistortion) {
  const std::vector<int> blocks = {512, 512, 256, 257, 1, 0, 3, 1024, 100, 511, 512, 777};
  for (TGrainRendererPath path : kVectorPaths) {
    if (!GrainRendererPathSupported(path)) continue;
    for (int t = 0; t < kDistortTypeCount; ++t) {
      SCOPED_TRACE(DistortTypeName(static_cast<TDistortType>(t)));
      SCOPED_TRACE(GrainRendererPathName(path));
      CompareRuns(100 + t, t, blocks, path);
    }
  }
}

TEST(GrainRenderer, BitIdenticalWithMixedDistortionsAndBlockSizes) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> size(0, 1100);
  for (unsigned seed = 0; seed < 6; ++seed) {
    std::vector<int> blocks;
    for (int i = 0; i < 15; ++i) blocks.push_back(size(rng));
    CompareRuns(seed, -1, blocks);
    CompareRuns(seed + 50, -1, blocks, TGrainRendererPath::Sse2);
    CompareRuns(seed + 100, -1, blocks, TGrainRendererPath::Avx2);
  }
}

// The renderer takes a shorter way through the interpolation where a grain
// reads only narrow windows, and the reference way elsewhere.
TEST(GrainRenderer, BitIdenticalOnNarrowAndWideWindows) {
  {
    const TStereoData limit = MakeData(5000, 1, TFrames::AtNarrowLimit);
    ASSERT_TRUE(limit.Frames->NarrowWindows(0, 4999));
    const TStereoData someWide = MakeData(5000, 1, TFrames::SomeWide);
    ASSERT_FALSE(someWide.Frames->NarrowWindows(0, 4999));
  }
  const std::vector<int> blocks = {512, 512, 1024, 300, 512, 512, 64, 512};
  for (TFrames kind : {TFrames::SomeWide, TFrames::AtNarrowLimit}) {
    for (TGrainRendererPath path : kVectorPaths) {
      if (!GrainRendererPathSupported(path)) continue;
      SCOPED_TRACE(GrainRendererPathName(path));
      for (int t = -1; t < kDistortTypeCount; ++t) CompareRuns(200 + t, t < 0 ? 0 : t, blocks, path, kind);
    }
  }
}

// Values far apart in size: the coefficients round, and the shorter way
// gives another Single than the reference at this position.
TEST(GrainRenderer, WideWindowTakesTheReferenceWay) {
  std::vector<TStereo> frames(64, TStereo{0.25f, -0.25f});
  const float w[4] = {0x1.3b6178p-4f, 0x1.9c1a8p-25f, 0x1.3d7b4cp-41f, 0x1.cac878p-18f};
  for (int k = 0; k < 4; ++k) frames[k] = {w[k], -w[k]};
  TStereoData data;
  data.Count = 64;
  data.Frames = TSampleFrames::Make(frames);
  TSample sample;
  sample.SetData(data);
  ASSERT_FALSE(sample.NarrowWindows(0, 0));

  const double position = 0x1.fffa83a3fa358p-1;
  test::GrainDraws draws;
  draws.start.Range(position, position);
  draws.rate.Range(0.0, 0.0);  // the grain stays at that position
  draws.pan.Range(0.0, 0.0);
  draws.distortion.Range(0.0, 0.0);
  draws.amplitude.Range(0.8, 0.8);
  draws.shape.Range(0.5, 0.5);
  draws.duration.Range(200, 200);
  draws.source.Sample = &sample;
  draws.source.Amplitude = 1.0f;
  TGrain plain;
  plain.Create(draws.source);
  ASSERT_EQ(plain.fIndex, position);
  for (TGrainRendererPath path : kVectorPaths) {
    if (!GrainRendererPathSupported(path)) continue;
    SCOPED_TRACE(GrainRendererPathName(path));
    TGrain a = plain, b = plain;
    std::vector<float> l1(200, 0.0f), r1(200, 0.0f), l2(200, 0.0f), r2(200, 0.0f);
    TGrainRenderJob ja{&a, 0}, jb{&b, 0};
    RenderGrainsScalar(&ja, 1, l1.data(), r1.data(), 200);
    RenderGrains(&jb, 1, l2.data(), r2.data(), 200, path);
    EXPECT_EQ(std::memcmp(l1.data(), l2.data(), sizeof(float) * 200), 0);
    EXPECT_EQ(std::memcmp(r1.data(), r2.data(), sizeof(float) * 200), 0);
  }
}

TEST(GrainRenderer, SplittingTheBlockChangesNothing) {
  // One block of 700 frames, or the same frames as 300 + 400: the grain
  // output is the same (jobs of the second part start at frame 0).
  GrainFactory factory(77);
  std::vector<TGrain> a;
  for (int i = 0; i < 13; ++i) a.push_back(factory.Make(i % kDistortTypeCount));
  std::vector<TGrain> b = a;
  std::vector<float> la(700, 0.0f), ra(700, 0.0f), lb(700, 0.0f), rb(700, 0.0f);
  std::vector<TGrainRenderJob> ja, jb;
  for (size_t i = 0; i < a.size(); ++i) {
    ja.push_back({&a[i], 0});
    jb.push_back({&b[i], 0});
  }
  RenderGrains(ja.data(), static_cast<int32_t>(ja.size()), la.data(), ra.data(), 700);
  RenderGrains(jb.data(), static_cast<int32_t>(jb.size()), lb.data(), rb.data(), 300);
  RenderGrains(jb.data(), static_cast<int32_t>(jb.size()), lb.data() + 300, rb.data() + 300, 400);
  EXPECT_EQ(std::memcmp(la.data(), lb.data(), sizeof(float) * 700), 0);
  EXPECT_EQ(std::memcmp(ra.data(), rb.data(), sizeof(float) * 700), 0);
}

TEST(GrainRenderer, NothingToDo) {
  std::vector<float> l(8, 1.0f), r(8, 1.0f);
  RenderGrains(nullptr, 0, l.data(), r.data(), 8);
  TGrain ended;
  TSample empty;
  ended.fSample = &empty;
  TGrainRenderJob job{&ended, 0};
  RenderGrains(&job, 1, l.data(), r.data(), 8);
  RenderGrains(&job, 1, l.data(), r.data(), 0);
  for (float x : l) EXPECT_EQ(x, 1.0f);
  const std::string path = GrainRendererPath();
  EXPECT_TRUE(path == "avx512" || path == "avx2" || path == "scalar");
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

// The grain step of a voice's block, done the plain way (each slot's grain
// renders as soon as it is visited) and the batched way (grains that end in
// the block are moved aside, new grains created, then all rendered at once):
// the same random draws, the same slots, the same output.
struct SlotVoice : test::GrainDraws {
  static constexpr int kSlots = 100;
  TSample sample;
  TRangedDoubleRandomNumberGenerator interonset{5, 40};
  std::array<TGrain, kSlots> grains;
  std::array<bool, kSlots> used{};
  std::array<TGrain, kSlots> ending;  // grains that end in this block, kept until rendered
  std::array<TGrainRenderJob, 2 * kSlots> jobs;
  double nextOnset = 0.0;

  SlotVoice() {
    sample.SetData(MakeData(4000, 9));
    start.Range(0, 3000);
    rate.Range(0.7, 1.6);
    distortion.Range(0, 0.8);
    amplitude.Range(0.2, 0.9);
    shape.Range(0, 0.98);
    duration.Range(441, 1500);
    source.Sample = &sample;
    source.PanRandomValue = 0.8f;
    source.Amplitude = 0.6f;
    source.DistortType = TDistortType::dtSine;
  }

  void PlainBlock(float* l, float* r, int32_t n) {
    int32_t d = static_cast<int32_t>(std::floor(nextOnset));
    for (int s = 0; s < kSlots; ++s) {
      if (used[s]) {
        grains[s].Synthesize(l, r, n);
        if (grains[s].AtEnd()) used[s] = false;
      }
      if (!used[s] && d < n) {
        grains[s].Create(source);
        used[s] = true;
        grains[s].Synthesize(l + d, r + d, n - d);
        nextOnset += interonset.Generate();
        d = static_cast<int32_t>(std::floor(nextOnset));
      }
    }
    while (d < n) {
      nextOnset += interonset.Generate();
      d = static_cast<int32_t>(std::floor(nextOnset));
    }
    nextOnset -= n;
  }

  void BatchedBlock(float* l, float* r, int32_t n) {
    int32_t count = 0;
    int32_t d = static_cast<int32_t>(std::floor(nextOnset));
    for (int s = 0; s < kSlots; ++s) {
      if (used[s]) {
        if (grains[s].RemainingFrames() <= n) {  // ends in this block: the slot frees
          ending[s] = grains[s];
          jobs[count++] = {&ending[s], 0};
          used[s] = false;
        } else {
          jobs[count++] = {&grains[s], 0};
        }
      }
      if (!used[s] && d < n) {
        grains[s].Create(source);
        used[s] = true;
        jobs[count++] = {&grains[s], d};
        nextOnset += interonset.Generate();
        d = static_cast<int32_t>(std::floor(nextOnset));
      }
    }
    while (d < n) {
      nextOnset += interonset.Generate();
      d = static_cast<int32_t>(std::floor(nextOnset));
    }
    nextOnset -= n;
    RenderGrains(jobs.data(), count, l, r, n);
  }
};

TEST(GrainRenderer, VoiceSlotsBatchedEqualPlain) {
  const uint32_t seed = RandomSeed.load();
  SlotVoice plain, batched;
  const int sizes[] = {512, 512, 64, 1, 0, 300, 512, 1024, 17, 512, 512, 256};
  std::vector<float> l1(1024), r1(1024), l2(1024), r2(1024);
  for (int n : sizes) {
    std::fill(l1.begin(), l1.end(), 0.0f);
    std::fill(r1.begin(), r1.end(), 0.0f);
    std::fill(l2.begin(), l2.end(), 0.0f);
    std::fill(r2.begin(), r2.end(), 0.0f);
    const uint32_t before = RandomSeed.load();
    plain.PlainBlock(l1.data(), r1.data(), n);
    const uint32_t afterPlain = RandomSeed.load();
    RandomSeed = before;
    batched.BatchedBlock(l2.data(), r2.data(), n);
    ASSERT_EQ(RandomSeed.load(), afterPlain) << "the same draws";
    ASSERT_EQ(std::memcmp(l1.data(), l2.data(), sizeof(float) * 1024), 0) << n;
    ASSERT_EQ(std::memcmp(r1.data(), r2.data(), sizeof(float) * 1024), 0) << n;
    ASSERT_EQ(plain.used, batched.used);
    ASSERT_EQ(plain.nextOnset, batched.nextOnset);
  }
  int sounding = 0;
  for (bool u : plain.used) sounding += u;
  EXPECT_GT(sounding, 30);  // a dense voice
  RandomSeed = seed;
}

}  // namespace
}  // namespace kelvane

