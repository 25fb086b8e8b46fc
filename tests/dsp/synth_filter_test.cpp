/*
 * Tests TSynthFilter, which covers biquad low-, high- and band-pass types, plus and minus combs,
 * and all-pass chains. The tests cover names, sizes derived from the sample rate, cutoff clamping,
 * coefficients, and the refresh callback bound to a member function. They also check equality
 * between one block and many, and that states survive type changes. Owner records every callback
 * position and can redesign the filter from inside the callback, which is how the sweeping tests
 * reach many settings mid-block.
 */
#include "dsp/synth_filter.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// Records where the filter calls back and optionally re-designs it there.
struct Owner {
  TSynthFilter* filter = nullptr;
  std::vector<int64_t> fired;  // absolute sample positions
  // The test sets this before each Process call so that the block-relative index becomes an
  // absolute sample position.
  int64_t blockStart = 0;
  bool sweep = false;
  TFilterType type = TFilterType::ftLowPass12;
  float res = 30.0f;
  int calls = 0;

  void GetParam(int32_t index) {
    fired.push_back(blockStart + index);
    if (sweep) {
      ++calls;
      // The cutoff climbs from 40 Hz by a factor of 1.35 per call and wraps after 30 calls. 40 *
      // 1.35^29 is far above Nyquist, so the clamp is exercised too.
      const float cutoff = 40.0f * std::pow(1.35f, static_cast<float>(calls % 30));
      filter->Setup(cutoff, res, type);
    }
  }
};

std::vector<float> Noise(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

TEST(SynthFilter, Names) {
  EXPECT_STREQ(FilterTypeName(TFilterType::ftLowPass12), "LP 12 dB/Oct");
  EXPECT_STREQ(FilterTypeName(TFilterType::ftCombMinus), "Comb -");
  EXPECT_STREQ(FilterTypeName(TFilterType::ftAllPass8), "Allpass 8");
  // Integer 11 maps to ftAllPass8.
  EXPECT_EQ(FilterTypeFromInt(11), TFilterType::ftAllPass8);
}

TEST(SynthFilter, CreationSizes) {
  struct Case {
    float rate;
    int32_t refresh;
    uint32_t ring;
  };
  // Refresh is rate * 0.005, truncated, so 44100 gives 220 and 22050 gives 110. The ring is rate /
  // 16, truncated, so 44100 gives 2756.
  const Case cases[] = {{44100, 220, 2756}, {48000, 240, 3000}, {96000, 480, 6000}, {22050, 110, 1378}};
  for (const Case& c : cases) {
    TSynthFilter f(c.rate);
    EXPECT_EQ(f.RefreshSize(), c.refresh) << c.rate;
    EXPECT_EQ(f.CombLength(), c.ring) << c.rate;
    EXPECT_EQ(f.AllPassStages(), 2);
    EXPECT_EQ(f.SmoothedDelay(), 0.0);
  }
}

TEST(SynthFilter, RefreshFiresEvery5msAcrossBlocks) {
  TSynthFilter f(44100);
  Owner o;
  f.Bind<Owner, &Owner::GetParam>(&o);
  // The blocks total 1017 samples, including an empty block. The callback must fire at 0, 220,
  // 440, 660 and 880, with the count carried across blocks.
  const int blocks[] = {100, 512, 7, 0, 64, 333, 1};
  std::vector<float> l(512), r(512);
  for (int n : blocks) {
    f.Process(l.data(), r.data(), n);
    o.blockStart += n;
  }
  std::vector<int64_t> expected;
  for (int64_t p = 0; p < o.blockStart; p += 220) expected.push_back(p);
  EXPECT_EQ(o.fired, expected);
  // A negative count must not advance the refresh count or fire the callback.
  f.Process(l.data(), r.data(), -5);  // nothing happens
  EXPECT_EQ(o.fired, expected);
}

TEST(SynthFilter, CutoffClamping) {
  struct Case {
    float rate;
    float cutoff;
    float used;
  };
  // The cutoff is clamped to at least 10 Hz and at most rate * 0.495, which is 21829.5 at 44.1 kHz
  // and 23760 at 48 kHz. NaN becomes 10.
  const Case cases[] = {{44100, 5, 10}, {44100, -100, 10}, {44100, 30000, 21829.5f}, {44100, 1000, 1000},
                        {48000, 1e9f, 23760}, {44100, NAN, 10}};
  for (const Case& c : cases) {
    TSynthFilter f(c.rate);
    f.Setup(c.cutoff, 0, TFilterType::ftLowPass12);
    EXPECT_EQ(f.Cutoff(), c.used) << c.rate << " " << c.cutoff;
  }
}

TEST(SynthFilter, BiquadCoefficients) {
  TSynthFilter lp12(44100), lp24(44100), hp24(44100), hp12(44100), bp(44100);
  lp12.Setup(1000, 6, TFilterType::ftLowPass12);
  lp24.Setup(1000, 6, TFilterType::ftLowPass24);
  hp12.Setup(1000, 6, TFilterType::ftHighPass12);
  hp24.Setup(1000, 6, TFilterType::ftHighPass24);
  EXPECT_EQ(lp24.Slope(), 1);
  EXPECT_EQ(lp12.Slope(), 0);
  // The 24 dB types scale each stage by 0.85 squared.
  EXPECT_NEAR(lp24.Nominator()[0] / lp12.Nominator()[0], 0.85 * 0.85, 1e-12);
  EXPECT_NEAR(hp24.Nominator()[0] / hp12.Nominator()[0], 0.85 * 0.85, 1e-12);
  // Low-pass has b1 = 2 * b0 and high-pass has b1 = -2 * b0.
  EXPECT_EQ(lp12.Nominator()[1], 2 * lp12.Nominator()[0]);
  EXPECT_EQ(hp12.Nominator()[1], -2 * hp12.Nominator()[0]);
  // The 24 dB types reuse the 12 dB denominator and differ only in Slope and the scaled numerator.
  EXPECT_EQ(lp12.Denominator(), lp24.Denominator());

  // Low-pass at res 0: unit gain at DC; high-pass: zero at DC.
  TSynthFilter lp(44100);
  lp.Setup(2000, 0, TFilterType::ftLowPass12);
  const auto& b = lp.Nominator();
  const auto& a = lp.Denominator();
  // The DC gain is the numerator sum over 1 + a[0] + a[1], so the denominator array holds only the
  // two feedback coefficients.
  EXPECT_NEAR((b[0] + b[1] + b[2]) / (1 + a[0] + a[1]), 1.0, 1e-12);

  // Band-pass at res 0: gain 1.2, so b0 = 1.44 alpha k.
  bp.Setup(1000, 0, TFilterType::ftBandPass12);
  const double w = 2 * 3.141592653589793 * 1000 / 44100;
  const double alpha = std::sin(w) * std::sinh(0.34657359027997264 * std::cos(w / 2) * 1.0 * w / std::sin(w));
  // With a gain of 1.2, b0 = 1.2 squared times alpha times 1 / (1 + alpha).
  EXPECT_DOUBLE_EQ(bp.Nominator()[0], 1.2 * 1.2 * alpha * (1 / (1 + alpha)));
  // The band-pass zeros make b2 = -b0.
  EXPECT_EQ(bp.Nominator()[2], -bp.Nominator()[0]);
}

TEST(SynthFilter, CombSettlesOnTheDelay) {
  struct Case {
    float cutoff;
    double delay;
  };
  // The delay is rate / cutoff, for example 44100 / 441 = 100. Low cutoffs are capped at the ring
  // length of 2756, and high ones go through the 21829.5 cutoff clamp.
  const Case cases[] = {{441, 100}, {10, 2756}, {15.9f, 2756}, {30000, 44100.0 / 21829.5}, {1e9f, 44100.0 / 21829.5}};
  for (const Case& c : cases) {
    TSynthFilter f(44100);
    f.Setup(c.cutoff, 12, TFilterType::ftCombPlus);
    EXPECT_DOUBLE_EQ(f.Delay(), c.delay) << c.cutoff;
  }
  TSynthFilter minus(44100);
  minus.Setup(441, 30, TFilterType::ftCombMinus);
  EXPECT_NEAR(minus.Feedback(), -(1 - 0.177827941), 1e-6);
}

TEST(SynthFilter, CombWithoutResonanceIsAPureDelay) {
  TSynthFilter f(44100);
  f.Setup(441, 0, TFilterType::ftCombPlus);
  EXPECT_EQ(f.Feedback(), 0.0);
  std::vector<float> l(30000, 0.0f), r(30000, 0.0f);
  // The smoothed delay starts at 0 and needs many samples to glide to the target of 100.
  f.Process(l.data(), r.data(), 30000);  // let the delay glide in
  EXPECT_NEAR(f.SmoothedDelay(), 100.0, 1e-9);
  std::vector<float> il(400, 0.0f), ir(400, 0.0f);
  il[0] = 1.0f;
  ir[0] = -0.5f;
  f.Process(il.data(), ir.data(), 400);
  // With zero feedback the impulse comes back once at 100 samples, with each channel's own value.
  EXPECT_NEAR(il[100], 1.0f, 1e-6);
  EXPECT_NEAR(ir[100], -0.5f, 1e-6);
  for (int j = 0; j < 400; ++j) {
    if (j < 98 || (j > 102)) {
      // Samples 98 to 102 are excluded from the silence check.
      EXPECT_NEAR(il[j], 0.0f, 1e-6) << j;  // no second echo
    }
  }
}

TEST(SynthFilter, AllPassStageGrowthClearsOnlyNewStages) {
  TSynthFilter f(44100);
  f.Setup(800, 20, TFilterType::ftAllPass2);
  std::vector<float> l = Noise(500, 1), r = Noise(500, 2);
  f.Process(l.data(), r.data(), 500);
  // These are stage 0 of channel 0 and stage 1 of channel 1 after 500 noise samples. The g filter
  // later reproduces them from the same input.
  const double s0 = f.AllPassState(0, 0), s1 = f.AllPassState(1, 1);
  EXPECT_NE(s0, 0.0);
  f.Setup(800, 20, TFilterType::ftAllPass8);
  l = Noise(500, 3);
  r = Noise(500, 4);
  f.Process(l.data(), r.data(), 500);
  f.Setup(800, 20, TFilterType::ftAllPass4);  // shrinking keeps states 4 ... 7
  EXPECT_NE(f.AllPassState(0, 6), 0.0);
  f.Setup(800, 20, TFilterType::ftAllPass8);  // growing again clears them
  EXPECT_EQ(f.AllPassState(0, 6), 0.0);
  EXPECT_NE(f.AllPassState(0, 3), 0.0);
  f.Setup(800, 20, TFilterType::ftAllPass2);
  TSynthFilter g(44100);
  g.Setup(800, 20, TFilterType::ftAllPass2);
  l = Noise(500, 1);
  r = Noise(500, 2);
  g.Process(l.data(), r.data(), 500);
  EXPECT_EQ(g.AllPassState(0, 0), s0);
  EXPECT_EQ(g.AllPassState(1, 1), s1);
  g.Setup(800, 20, TFilterType::ftAllPass8);
  // Growing from 2 to 8 stages keeps the existing stages and zeroes stages 2 to 7.
  EXPECT_EQ(g.AllPassState(0, 0), s0);  // stages 0 and 1 kept
  EXPECT_EQ(g.AllPassState(1, 1), s1);
  for (int st = 2; st < 8; ++st) {
    EXPECT_EQ(g.AllPassState(0, st), 0.0);
    EXPECT_EQ(g.AllPassState(1, st), 0.0);
  }
  EXPECT_NEAR(g.Feedback(), (1 - 0.316227766) * (1 - 0.316227766) * 1.8 - 0.5, 1e-6);
  // The coefficient is (1 - 2fc / rate) / (1 + 2fc / rate), with 2fc = 1600 for an 800 Hz cutoff.
  EXPECT_DOUBLE_EQ(g.Coefficient(), (1 - 1600.0 / 44100) / (1 + 1600.0 / 44100));
}

TEST(SynthFilter, ResonanceExamples) {
  TSynthFilter f(44100);
  f.Setup(1000, 0, TFilterType::ftAllPass2);
  // At resonance 0 the all-pass feedback is -0.5.
  EXPECT_DOUBLE_EQ(f.Feedback(), -0.5);
  f.Setup(1000, 30, TFilterType::ftAllPass2);
  EXPECT_NEAR(f.Feedback(), 0.7167, 1e-4);
  f.Setup(1000, 30, TFilterType::ftCombPlus);
  EXPECT_NEAR(f.Feedback(), 0.8222, 1e-4);
}

TEST(SynthFilter, StaysFiniteAtFullResonanceOnEveryType) {
  // Every type is swept through many cutoffs at full resonance 30 for 120 blocks of 4096 samples.
  for (int t = 0; t < kFilterTypeCount; ++t) {
    TSynthFilter f(44100);
    Owner o;
    o.filter = &f;
    o.sweep = true;
    o.type = static_cast<TFilterType>(t);
    o.res = 30.0f;
    f.Bind<Owner, &Owner::GetParam>(&o);
    const std::vector<float> noise = Noise(4096, 7 + t);
    for (int block = 0; block < 120; ++block) {
      std::vector<float> l = noise, r = noise;
      f.Process(l.data(), r.data(), 4096);
      for (int j = 0; j < 4096; ++j) {
        ASSERT_TRUE(std::isfinite(l[j]) && std::isfinite(r[j]))
            << FilterTypeName(o.type) << " block " << block << " sample " << j;
      }
    }
  }
}

TEST(SynthFilter, OneBlockEqualsManySmallBlocks) {
  for (int t = 0; t < kFilterTypeCount; ++t) {
    const TFilterType type = static_cast<TFilterType>(t);
    TSynthFilter a(48000), b(48000);
    Owner oa, ob;
    oa.filter = &a;
    ob.filter = &b;
    oa.sweep = ob.sweep = true;
    oa.type = ob.type = type;
    oa.res = ob.res = 24.0f;
    a.Bind<Owner, &Owner::GetParam>(&oa);
    b.Bind<Owner, &Owner::GetParam>(&ob);
    std::vector<float> la = Noise(6000, 11), ra = Noise(6000, 12);
    std::vector<float> lb = la, rb = ra;
    a.Process(la.data(), ra.data(), 6000);
    int pos = 0;
    // The sizes sum to 6000 and straddle the 240-sample refresh at 48 kHz, including an empty
    // block.
    const int sizes[] = {1, 239, 240, 241, 0, 17, 1000, 2262, 2000};
    for (int n : sizes) {
      // With absolute positions, the callback lists from the split run and the whole run can be
      // compared directly.
      ob.blockStart = pos;
      b.Process(lb.data() + pos, rb.data() + pos, n);
      pos += n;
    }
    ASSERT_EQ(pos, 6000);
    EXPECT_EQ(la, lb) << FilterTypeName(type);
    EXPECT_EQ(ra, rb) << FilterTypeName(type);
    EXPECT_EQ(oa.fired, ob.fired) << FilterTypeName(type);
  }
}

TEST(SynthFilter, TypeChangesKeepTheStates) {
  // Switching from a biquad to a comb and back continues the biquad's state.
  TSynthFilter a(44100), b(44100);
  a.Setup(500, 10, TFilterType::ftLowPass12);
  b.Setup(500, 10, TFilterType::ftLowPass12);
  std::vector<float> la = Noise(100, 5), ra = la, lb = la, rb = la;
  a.Process(la.data(), ra.data(), 100);
  b.Process(lb.data(), rb.data(), 100);
  b.Setup(500, 10, TFilterType::ftCombPlus);
  std::vector<float> dummy(50, 0.25f), dummy2 = dummy;
  // The comb processing in between must not touch the biquad state.
  b.Process(dummy.data(), dummy2.data(), 50);
  b.Setup(500, 10, TFilterType::ftLowPass12);
  std::vector<float> xa(1, 0.5f), ya(1, 0.5f), xb(1, 0.5f), yb(1, 0.5f);
  a.Process(xa.data(), ya.data(), 1);
  b.Process(xb.data(), yb.data(), 1);
  // The next low-pass sample matches the filter that never switched type.
  EXPECT_EQ(xa[0], xb[0]);
}

}  // namespace
}  // namespace kelvane
