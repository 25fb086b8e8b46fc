#include "engine/grain_renderer.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TStereoData MakeData(int frames, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<TStereo> f(frames);
  for (TStereo& s : f) s = {d(rng), d(rng)};
  TStereoData data;
  data.Count = frames;
  data.Frames = TSampleFrames::Make(f);
  return data;
}

// Draws grains as a voice would, with every property spread wide, including
// very short grains (phase changes inside a block) and reads past the end.
class GrainFactory {
 public:
  explicit GrainFactory(unsigned seed) : fRng(seed) {
    fSamples[0].SetData(MakeData(5000, seed));
    fSamples[1].SetData(MakeData(7, seed + 1));
    // fSamples[2] stays empty; fSamples[3] holds values no sound file should.
    std::vector<TStereo> odd = {{1e30f, -1e30f}, {INFINITY, 0.5f}, {NAN, -0.25f}, {1e-40f, -1e-42f},
                                {-0.0f, 0.0f},   {3.5f, -7.25f},   {0.5f, NAN},   {-1e6f, 1e6f}};
    TStereoData data;
    data.Count = static_cast<int32_t>(odd.size());
    data.Frames = TSampleFrames::Make(odd);
    fSamples[3].SetData(data);
    fSource.InskipSamplesGenerator = &fStart;
    fSource.PlaybackRateGenerator = &fRate;
    fSource.DurationGenerator = &fDuration;
    fSource.PanGenerator = &fPan;
    fSource.DistortionGenerator = &fDistortion;
    fSource.AmplitudeGenerator = &fAmplitude;
    fSource.GrainShapeGenerator = &fShape;
    fPan.Range(-0.5, 0.5);
    fAmplitude.Range(0.1, 1.0);
    fShape.Range(0, 0.98);
  }

  TGrain Make(int distortType) {
    std::uniform_int_distribution<int> pick(0, 10);
    const int which = pick(fRng);
    fSource.Sample = &fSamples[which < 8 ? 0 : which - 7];
    fStart.Range(0, which < 8 ? 4900 : 10);
    fRate.Range(0.25, which == 3 ? 40.0 : 3.0);
    const int kind = pick(fRng);
    if (kind < 3)
      fDuration.Range(3, 12);
    else if (kind < 8)
      fDuration.Range(441, 2400);
    else
      fDuration.Range(13, 300);
    fDistortion.Range(kind == 5 ? 0.0 : -0.2, kind == 6 ? 2.0 : 1.0);
    fSource.PanValue = 0.5f;
    fSource.PanRandomValue = 1.0f;
    fSource.Amplitude = 0.7f;
    fSource.DistortType = static_cast<TDistortType>(distortType);
    TGrain g;
    g.Create(fSource);
    return g;
  }

  std::mt19937& Rng() { return fRng; }

 private:
  std::mt19937 fRng;
  TSample fSamples[4];
  TGrainSource fSource;
  TRangedDoubleRandomNumberGenerator fStart, fRate, fPan, fDistortion, fAmplitude, fShape;
  TRangedLongRandomNumberGenerator fDuration;
};

bool SameState(const TGrain& a, const TGrain& b) {
  return a.fIndex == b.fIndex && a.fY1 == b.fY1 && a.fY2 == b.fY2 && a.fB1 == b.fB1 &&
         a.fCounter0 == b.fCounter0 && a.fCounter1 == b.fCounter1 && a.fCounter2 == b.fCounter2 &&
         a.fPhaseIncrement1 == b.fPhaseIncrement1 && a.fPhaseIncrement2 == b.fPhaseIncrement2;
}

// Runs a voice-like sequence of blocks twice, once through the plain loop and
// once through the vectorised renderer, and compares every bit.
void CompareRuns(unsigned seed, int distortMode, const std::vector<int>& blockSizes,
                 TGrainRendererPath path = TGrainRendererPath::Auto) {
  GrainFactory factory(seed);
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
  for (TGrainRendererPath path : {TGrainRendererPath::Auto, TGrainRendererPath::Sse2}) {
    for (int t = 0; t < kDistortTypeCount; ++t) {
      SCOPED_TRACE(DistortTypeName(static_cast<TDistortType>(t)));
      SCOPED_TRACE(path == TGrainRendererPath::Auto ? GrainRendererPath() : "sse2");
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
  EXPECT_TRUE(path == "avx2" || path == "scalar");
}

}  // namespace
}  // namespace kelvane
