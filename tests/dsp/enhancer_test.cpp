/*
 * Unit tests for TEnhancer, a stereo processor that is set through percent-based Low, High and
 * Wide setters and processes left and right float buffers in place. Seeded noise and sine helpers
 * at 44.1 kHz give reproducible input, and Rms measures the level of a buffer's tail. The tests
 * cover gain scaling, filter design constants, Wide mixing, channel symmetry, all-pass behaviour,
 * the level follower, denormal flushing, block splitting and stability.
 */
#include "dsp/enhancer.h"

#include <gtest/gtest.h>

#include "support/block_split.h"

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace kelvane {
namespace {

constexpr float kRate = 44100.0f;

// A fixed seed makes each buffer reproducible, so two calls with the same seed return identical
// input.
std::vector<float> Noise(int n, uint32_t seed, float amplitude = 1.0f) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<float> v(static_cast<size_t>(n));
  for (auto& x : v) x = dist(gen);
  return v;
}

std::vector<float> Sine(int n, double hz, float amplitude) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    v[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / kRate));
  return v;
}

// Takes the RMS from index from to the end, so callers can skip filter transients; from must be
// below v.size() or the divisor is zero.
double Rms(const std::vector<float>& v, size_t from) {
  double sum = 0;
  for (size_t i = from; i < v.size(); ++i) sum += static_cast<double>(v[i]) * v[i];
  return std::sqrt(sum / static_cast<double>(v.size() - from));
}

TEST(EnhancerTest, SettersScalePercentToGains) {
  struct Case {
    float percent, low, high, wide;
  };
  // Each gain is linear in percent. Low and High reach 5 at 100 % and Wide reaches 2, so 50 %
  // gives 2.5, 2.5 and 1.
  const Case cases[] = {{0, 0, 0, 0}, {50, 2.5f, 2.5f, 1.0f}, {100, 5.0f, 5.0f, 2.0f}};
  for (const auto& c : cases) {
    TEnhancer e(kRate);
    e.SetLow(c.percent);
    e.SetHigh(c.percent);
    e.SetWide(c.percent);
    EXPECT_FLOAT_EQ(e.Low(), c.low) << c.percent;
    EXPECT_FLOAT_EQ(e.High(), c.high) << c.percent;
    EXPECT_FLOAT_EQ(e.Wide(), c.wide) << c.percent;
  }
  // Before any setter is called, Low and High are 2 and Wide is 0, checked exactly.
  TEnhancer fresh(kRate);
  EXPECT_EQ(fresh.Low(), 2.0f);
  EXPECT_EQ(fresh.High(), 2.0f);
  EXPECT_EQ(fresh.Wide(), 0.0f);
}

TEST(EnhancerTest, DesignUsesSinglePrecisionConstants) {
  TEnhancer e(kRate);
  // The test takes 2π rounded to float, widens it, then scales it by 700 Hz over the rate. Exact
  // equality pins the design to that float constant and to a Q of 0.23 as a float.
  const double omega = static_cast<double>(static_cast<float>(2.0 * std::numbers::pi)) * 700.0 / 44100.0;
  EXPECT_EQ(e.Omega(), omega);
  EXPECT_EQ(e.Alpha(), std::sin(omega) / (2.0 * static_cast<double>(0.23f)));
}

// The per-channel results do not depend on Wide, so the outputs for any Wide
// follow from those at Wide 50 % (where each channel is its own result).
TEST(EnhancerTest, WideMixesResultWithMidSignal) {
  const int n = 4000;
  const auto inL = Noise(n, 1, 0.5f);
  const auto inR = Noise(n, 2, 0.5f);
  auto run = [&](float wide, std::vector<float>& l, std::vector<float>& r) {
    TEnhancer e(kRate);
    e.SetWide(wide);
    l = inL;
    r = inR;
    e.Process(l.data(), r.data(), n);
  };
  std::vector<float> bL, bR, zeroL, zeroR, fullL, fullR;
  run(50, bL, bR);
  run(0, zeroL, zeroR);
  run(100, fullL, fullR);
  for (int i = 0; i < n; ++i) {
    // D is the mid of the Wide-50 outputs. Both expectations match B + (w − 1)(B − D)/2, with Wide
    // gain w = 0 giving (D+B)/2 and w = 2 giving (3B−D)/2.
    const double B = bL[i], R = bR[i], D = (B + R) / 2;
    EXPECT_NEAR(zeroL[i], (D + B) / 2, 1e-5) << i;
    EXPECT_NEAR(zeroR[i], (D + R) / 2, 1e-5) << i;
    EXPECT_NEAR(fullL[i], (3 * B - D) / 2, 1e-5) << i;
    EXPECT_NEAR(fullR[i], (3 * R - D) / 2, 1e-5) << i;
  }
}

TEST(EnhancerTest, IdenticalChannelsStayIdenticalForEveryWide) {
  const int n = 3000;
  const auto in = Noise(n, 3);
  for (float wide : {0.0f, 13.0f, 50.0f, 77.0f, 100.0f}) {
    TEnhancer e(kRate);
    e.SetWide(wide);
    e.SetLow(80);
    e.SetHigh(30);
    // With equal inputs, no mix of a channel with the mid can separate them, so the outputs must
    // match bit for bit.
    auto l = in, r = in;
    e.Process(l.data(), r.data(), n);
    EXPECT_EQ(l, r) << wide;
  }
}

TEST(EnhancerTest, AllPassPathKeepsLevelOfSteadySine) {
  const int n = 44100;
  TEnhancer e(kRate);
  e.SetLow(0);
  e.SetHigh(0);
  e.SetWide(50);
  // The same instance is reused, so the 5000 Hz run starts from the state left by the 1000 Hz run.
  for (double hz : {1000.0, 5000.0}) {
    auto l = Sine(n, hz, 0.5f), r = l;
    e.Process(l.data(), r.data(), n);
    // A 0.5-amplitude sine has an RMS of about 0.354. Measuring only the second half skips the
    // start transient.
    EXPECT_NEAR(Rms(l, n / 2), 0.5 / std::sqrt(2.0), 0.005) << hz;
  }
}

TEST(EnhancerTest, FirstSampleOfImpulseFollowsTheAllPassCoefficient) {
  TEnhancer e(kRate);
  e.SetLow(0);
  e.SetHigh(0);
  e.SetWide(50);
  float l = 1.0f, r = 1.0f;
  e.Process(&l, &r, 1);
  // The first output of an impulse is the all-pass coefficient (1−α)/(1+α), scaled by 1 − 0.0003.
  const double k = 1.0 / (1.0 + e.Alpha());
  const double a0 = (1.0 - e.Alpha()) * k;
  EXPECT_NEAR(l, a0 * (1.0 - 0.0003), 1e-6);
}

TEST(EnhancerTest, LevelFollowerTracksInputLevel) {
  struct Case {
    float level;
    float settles;  // 1 - 2 |x|
  };
  // The follower settles at 1 − 2|x|, so level 0.5 gives 0 and level 1 gives −1. r is negated, so
  // both channels see the same magnitude.
  const Case cases[] = {{0.0f, 1.0f}, {0.5f, 0.0f}, {1.0f, -1.0f}};
  for (const auto& c : cases) {
    TEnhancer e(kRate);
    std::vector<float> l(60000, c.level), r(60000, -c.level);
    e.Process(l.data(), r.data(), 60000);
    EXPECT_NEAR(e.LevelFollower(0), c.settles, 1e-3) << c.level;
    EXPECT_NEAR(e.LevelFollower(1), c.settles, 1e-3) << c.level;
  }
  // One step from 0: k0 * (1 - 2 |x|).
  TEnhancer e(kRate);
  float l = 1.0f, r = 0.25f;
  e.Process(&l, &r, 1);
  // A single step from zero with coefficient 0.0003 gives 0.0003·(1−2) for |1| and 0.0003·0.5 for
  // |0.25|.
  EXPECT_EQ(e.LevelFollower(0), 0.0003f * (1.0f - 2.0f));
  EXPECT_EQ(e.LevelFollower(1), 0.0003f * 0.5f);
}

TEST(EnhancerTest, DenormalInputIsSilence) {
  TEnhancer e(kRate);
  // Both inputs are below the smallest normal float, so they are subnormal, and every output must
  // be exactly zero.
  std::vector<float> l(64, 1e-39f), r(64, -1e-40f);
  e.Process(l.data(), r.data(), 64);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(l[i], 0.0f);
    EXPECT_EQ(r[i], 0.0f);
  }
}

TEST(EnhancerTest, BlockSplitGivesTheSameOutput) {
  const int n = 5000;
  const auto inL = Noise(n, 4), inR = Noise(n, 5);
  TEnhancer whole(kRate), pieces(kRate);
  for (TEnhancer* e : {&whole, &pieces}) {
    e->SetLow(70);
    e->SetHigh(90);
    e->SetWide(100);
  }
  // Both instances share the same settings, so any output mismatch can only come from how the
  // input is split.
  test::ExpectSameOutputInPieces(whole, pieces, inL, inR, 7, 300);
  auto l = inL, r = inR;
  // A negative sample count must leave both buffers untouched.
  pieces.Process(l.data(), r.data(), -5);  // nothing happens
  EXPECT_EQ(l, inL);
  EXPECT_EQ(r, inR);
}

TEST(EnhancerTest, ExtremeSettingsStayFinite) {
  const int n = 4096;
  for (uint32_t seed = 0; seed < 8; ++seed) {
    // Odd seeds run at 44.1 kHz and even seeds at 192 kHz. State carries across 100 consecutive
    // blocks at maximum settings, and ASSERT stops the test at the first non-finite sample.
    TEnhancer e(seed % 2 ? 44100.0f : 192000.0f);
    e.SetLow(100);
    e.SetHigh(100);
    e.SetWide(100);
    for (int block = 0; block < 100; ++block) {
      auto l = Noise(n, seed * 1000 + block, 1.0f);
      auto r = Noise(n, seed * 1000 + block + 500, 1.0f);
      e.Process(l.data(), r.data(), n);
      for (int i = 0; i < n; ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
    }
  }
}

}  // namespace
}  // namespace kelvane
