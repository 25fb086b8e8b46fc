/*
 * Unit tests for a single grain: how its length is split into attack, sustain and release, what
 * Create draws from a source's generators, the raised-cosine envelope that Synthesize applies,
 * where reading starts in the sample, and that output does not depend on how a render is cut into
 * blocks. Most tests build a FakeVoice whose generators are pinned to single values, so each draw
 * is predictable. They then call Create before Synthesize and read the grain's fields or output
 * buffers back. Output buffers are prefilled with known values, so a test can see which frames
 * Synthesize writes.
 */
#include "engine/grain.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "support/grain_draws.h"

#include "core/errors.h"

namespace kelvane {
namespace {

// A voice stand-in: owns the sample and the generators a grain draws from.
struct FakeVoice : test::GrainDraws {
  TSample sample;

  // Fills a sample of the given length with a sine on the left and a cosine on the right, so
  // neighbouring frames differ, and pins every range to one value so Create's draws are fixed;
  // tests then change single ranges.
  explicit FakeVoice(int frames) {
    std::vector<TStereo> f;
    for (int i = 0; i < frames; ++i)
      f.push_back({static_cast<float>(std::sin(i * 0.05)), static_cast<float>(std::cos(i * 0.031))});
    TStereoData d;
    d.Count = frames;
    d.Frames = TSampleFrames::Make(f);
    sample.SetData(d);
    start.Range(0, 0);
    rate.Range(1, 1);
    distortion.Range(0, 0);
    amplitude.Range(1, 1);
    shape.Range(0, 0);
    duration.Range(441, 441);
    // Create reads the sample through this pointer, so sample must outlive every grain made from
    // source.
    source.Sample = &sample;
    source.PanValue = 0.5f;
    source.PanRandomValue = 0.0f;
    source.Amplitude = 1.0f;
  }
};

TEST(Grain, AttackSustainReleaseSplits) {
  struct Case {
    int32_t duration;
    double shape;
    int32_t attack, sustain, release;
  };
  // Each row lists a duration and a shape with the expected split. The three parts add up to the
  // duration, e.g. 202 + 1 + 238 = 441, and three frames is the shortest length, giving one frame
  // to each part.
  const Case cases[] = {
      {441, 0.0, 202, 1, 238},  {441, 0.98, 5, 430, 6}, {3, 0.0, 1, 1, 1},     {3, 0.98, 1, 1, 1},
      {4, 0.0, 1, 1, 2},        {10, 0.5, 2, 4, 4},     {882, 0.5, 203, 440, 239},
  };
  for (const Case& c : cases) {
    TRangedDoubleRandomNumberGenerator amp(0.75, 0.75), shape(c.shape, c.shape);
    float a;
    int32_t at, su, re;
    MakeAmplitudeAttackGrainShapeRelease(amp, shape, c.duration, a, at, su, re);
    EXPECT_EQ(a, 0.75f);
    EXPECT_EQ(at, c.attack) << c.duration << " " << c.shape;
    EXPECT_EQ(su, c.sustain) << c.duration << " " << c.shape;
    EXPECT_EQ(re, c.release) << c.duration << " " << c.shape;
    EXPECT_EQ(at + su + re, c.duration);
    // Release is not shorter than attack in any row: the 441 and 882 rows give 238 against 202 and
    // 239 against 203.
    EXPECT_GE(re, at);
  }
}

TEST(Grain, TooShortDurationIsAnInternalError) {
  TRangedDoubleRandomNumberGenerator amp, shape;
  float a;
  int32_t at, su, re;
  // A duration of 2 cannot give each part a frame, so the call throws EAssertionFailed.
  EXPECT_THROW(MakeAmplitudeAttackGrainShapeRelease(amp, shape, 2, a, at, su, re), EAssertionFailed);
}

TEST(Grain, CreateDrawsItsProperties) {
  FakeVoice v(1000);
  v.start.Range(100, 100);
  v.rate.Range(1.5, 1.5);
  v.duration.Range(500, 500);
  v.source.PanValue = 0.75f;
  v.source.Amplitude = 0.5f;
  v.distortion.Range(0.25, 0.25);
  v.source.DistortType = TDistortType::dtHard;
  TGrain g;
  g.Create(v.source);
  EXPECT_EQ(g.fIndex, 100.0);
  EXPECT_EQ(g.fIncrement, 1.5);
  // The left gain is pan times the source amplitude, 0.75 x 0.5 = 0.375, and the right gets the
  // remainder, 0.25 x 0.5 = 0.125.
  EXPECT_EQ(g.fLeft, 0.375f);
  EXPECT_EQ(g.fRight, 0.125f);
  EXPECT_TRUE(g.fDistortOn);
  EXPECT_EQ(g.fDistortion, 0.5f);  // k = sqrt(0.25)
  // The three counters hold the split of the drawn duration, so they add back to 500.
  EXPECT_EQ(g.fCounter0 + g.fCounter1 + g.fCounter2, 500);
  // With the amplitude range pinned to 1, the test expects 0.5 here.
  EXPECT_EQ(g.fAmpD2, 0.5f);
  EXPECT_EQ(g.fY1, -1.0);
  // The release phase step is pi divided by the release length, matching the release half cosine
  // checked in EnvelopeShape.
  EXPECT_EQ(g.fPhaseIncrement2, static_cast<float>(std::numbers::pi / g.fCounter2));
  EXPECT_FALSE(g.AtEnd());

  // A zero distortion draw switches distortion off, even though the hard type is still selected.
  v.distortion.Range(0, 0);
  g.Create(v.source);
  EXPECT_FALSE(g.fDistortOn);

  // Pan draws are clamped to 0 ... 1.
  v.source.PanValue = 1.0f;
  // A random spread far past the range forces the clamp on many of the 50 draws; whatever is
  // drawn, the two gains still share the source amplitude of 0.5.
  v.source.PanRandomValue = 10.0f;
  for (int i = 0; i < 50; ++i) {
    g.Create(v.source);
    EXPECT_GE(g.fLeft, 0.0f);
    EXPECT_LE(g.fLeft, 0.5f);
    EXPECT_EQ(g.fLeft + g.fRight, 0.5f);
  }
}

// The gain of every frame, read back through a sample of ones.
std::vector<double> Gains(FakeVoice& v, TGrain g, int frames) {
  // Renders the grain for the given number of frames into zeroed buffers and returns the left
  // channel; g is taken by value, so the caller's grain is not advanced.
  std::vector<double> gains;
  std::vector<float> l(frames, 0.0f), r(frames, 0.0f);
  g.Synthesize(l.data(), r.data(), frames);
  for (float x : l) gains.push_back(x);
  (void)v;
  return gains;
}

TEST(Grain, EnvelopeShape) {
  FakeVoice v(0);
  // A sample of ones makes each output frame equal to the envelope gain times the left pan gain.
  std::vector<TStereo> ones(2000, TStereo{1.0f, 1.0f});
  TStereoData d;
  d.Count = 2000;
  d.Frames = TSampleFrames::Make(ones);
  v.sample.SetData(d);
  v.source.PanValue = 1.0f;  // everything left, gain 1
  v.amplitude.Range(0.8, 0.8);
  v.shape.Range(0.5, 0.5);
  TGrain g;
  g.Create(v.source);
  const int attack = g.fCounter0, sustain = g.fCounter1, release = g.fCounter2;
  const std::vector<double> gains = Gains(v, g, attack + sustain + release);
  const double A = 0.8f;
  const double pi = std::numbers::pi;
  EXPECT_EQ(gains[0], 0.0);  // the first frame of a grain is silent
  for (int j = 0; j < attack; ++j)
    EXPECT_NEAR(gains[j], A / 2 * (1 - std::cos(j * pi / attack)), 1e-6) << "attack " << j;
  for (int j = 0; j < sustain; ++j) EXPECT_NEAR(gains[attack + j], A, 1e-7) << "sustain " << j;
  // Release falls from A along the mirrored half cosine and approaches 0 by its last frame.
  for (int j = 0; j < release; ++j)
    EXPECT_NEAR(gains[attack + sustain + j], A / 2 * (1 + std::cos(j * pi / release)), 1e-6)
        << "release " << j;
}

TEST(Grain, RateOneFromZeroPlaysTheFramesAfterIt) {
  FakeVoice v(64);
  TGrain g;
  g.Create(v.source);
  // Hold the envelope at gain 1 to read the samples themselves.
  g.fY1 = g.fY2 = 1.0;
  g.fB1 = 2.0;
  g.fAmpD2 = 0.5f;
  // Both channels at gain 1, so the left and right outputs are the sample's own values.
  g.fLeft = g.fRight = 1.0f;
  std::vector<float> l(20, 0.0f), r(20, 0.0f);
  g.Synthesize(l.data(), r.data(), 20);
  for (int j = 0; j < 20; ++j) {
    // Output frame j is sample frame j + 1, the same offset TSample's lookup gives for a whole
    // position.
    EXPECT_EQ(l[j], v.sample.Frames()[j + 1].Left) << j;
    EXPECT_EQ(r[j], v.sample.Frames()[j + 1].Right) << j;
  }
}

TEST(Grain, StopsAtItsEndAndLeavesTheRestUntouched) {
  FakeVoice v(1000);
  v.duration.Range(100, 100);
  TGrain g;
  g.Create(v.source);
  // Buffers prefilled with 7 show which frames the 100-frame grain touches.
  std::vector<float> l(300, 7.0f), r(300, 7.0f);
  g.Synthesize(l.data(), r.data(), 300);
  EXPECT_TRUE(g.AtEnd());
  for (int j = 100; j < 300; ++j) {
    EXPECT_EQ(l[j], 7.0f);
    EXPECT_EQ(r[j], 7.0f);
  }
  g.Synthesize(l.data(), r.data(), 300);  // an ended grain adds nothing
  g.Synthesize(l.data(), r.data(), 0);
  // After the repeat call and the zero-length call, every value must still be finite.
  for (int j = 0; j < 300; ++j) EXPECT_TRUE(std::isfinite(l[j]));
}

TEST(Grain, SplitBlocksGiveTheSameOutput) {
  for (int t = 0; t < kDistortTypeCount; ++t) {
    FakeVoice v(3000);
    v.start.Range(0, 2000);
    v.rate.Range(0.5, 2.0);
    v.duration.Range(441, 1200);
    v.shape.Range(0, 0.98);
    v.amplitude.Range(0.2, 0.9);
    v.distortion.Range(0.0, 1.0);
    v.source.PanRandomValue = 1.0f;
    v.source.DistortType = static_cast<TDistortType>(t);
    TGrain a;
    a.Create(v.source);
    // The copy carries the same drawn state, so any difference can only come from where the render
    // is cut.
    TGrain b = a;
    std::vector<float> la(1400, 0.1f), ra(1400, -0.1f), lb = la, rb = ra;
    a.Synthesize(la.data(), ra.data(), 1400);
    // The pieces, including a zero-length one, add up to 1400, which is longer than the longest
    // possible draw of 1200 frames, so both grains end.
    const int splits[] = {1, 0, 7, 64, 200, 3, 512, 613};
    int pos = 0;
    for (int n : splits) {
      b.Synthesize(lb.data() + pos, rb.data() + pos, n);
      pos += n;
    }
    ASSERT_EQ(pos, 1400);
    // Output must match exactly, not just closely, for each distortion type.
    EXPECT_EQ(la, lb) << DistortTypeName(v.source.DistortType);
    EXPECT_EQ(ra, rb) << DistortTypeName(v.source.DistortType);
    EXPECT_TRUE(a.AtEnd());
    EXPECT_TRUE(b.AtEnd());
  }
}

TEST(Grain, EmptySampleIsSilent) {
  FakeVoice v(0);
  // Whatever start is drawn in 0 ... 100, a sample with no frames gives zeros.
  v.start.Range(0, 100);
  TGrain g;
  g.Create(v.source);
  std::vector<float> l(500, 0.0f), r(500, 0.0f);
  g.Synthesize(l.data(), r.data(), 500);
  for (int j = 0; j < 500; ++j) {
    EXPECT_EQ(l[j], 0.0f);
    EXPECT_EQ(r[j], 0.0f);
  }
}

}  // namespace
}  // namespace kelvane
