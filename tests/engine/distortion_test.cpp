/*
 * Checks the waveshaping curves. PrepareDistortion turns a type and an amount into constants K, M
 * and D, and Distort shapes one sample with them. The tests cover type names and out-of-range
 * integers, sample prepared constants, and curves that keep ±1 at ±1. They also cover the
 * crusher's bit depth, the power curve's cut-off, near-identity at small amounts, and finiteness
 * of every type for inputs to ±4 and amounts to 2.
 */
#include "engine/distortion.h"

#include <cmath>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// Prepares the constants again on every call, so loops that use it pay that cost per sample.
float Curve(TDistortType t, float amount, float x) { return Distort(t, x, PrepareDistortion(t, amount)); }

TEST(Distortion, Names) {
  EXPECT_STREQ(DistortTypeName(TDistortType::dtHard), "Hard");
  // The enumerator is spelled dtCrasher but its name reads "Crusher".
  EXPECT_STREQ(DistortTypeName(TDistortType::dtCrasher), "Crusher");
  EXPECT_STREQ(DistortTypeName(TDistortType::dtSine), "Sine");
  // 42 lands on dtSine and -3 on dtHard.
  EXPECT_EQ(DistortTypeFromInt(42), TDistortType::dtSine);
  EXPECT_EQ(DistortTypeFromInt(-3), TDistortType::dtHard);
}

TEST(Distortion, UnitInputStaysAtUnit) {
  const TDistortType types[] = {TDistortType::dtTube, TDistortType::dtSigmoid, TDistortType::dtHump};
  for (TDistortType t : types) {
    for (float a : {0.05f, 0.3f, 0.5f, 0.77f, 1.0f}) {
      // The sigmoid with k > 10 reaches 1 only to within 0.0001.
      const double tol = (t == TDistortType::dtSigmoid && PrepareDistortion(t, a).K > 10) ? 1e-4 : 1e-6;
      EXPECT_NEAR(Curve(t, a, 1.0f), 1.0f, tol) << DistortTypeName(t) << " " << a;
      EXPECT_NEAR(Curve(t, a, -1.0f), -1.0f, tol) << DistortTypeName(t) << " " << a;
    }
  }
}

TEST(Distortion, CrusherAtFullAmountHasOneBit) {
  const TDistortionConstants c = PrepareDistortion(TDistortType::dtCrasher, 1.0f);
  // At full amount M and D are both 1, so every input in [-0.5, 0.5] comes out as one of two
  // levels, ±0.5.
  EXPECT_EQ(c.M, 1.0);
  EXPECT_EQ(c.D, 1.0);
  for (float x = -0.5f; x <= 0.5f; x += 0.01f) {
    const float y = Distort(TDistortType::dtCrasher, x, c);
    EXPECT_TRUE(y == -0.5f || y == 0.5f) << x << " -> " << y;
  }
  // Half way rounds to even: (0 + 0.5) * 1 = 0.5 rounds to 0.
  EXPECT_EQ(Distort(TDistortType::dtCrasher, 0.0f, c), -0.5f);
  // Amount 0: eight bits.
  EXPECT_EQ(PrepareDistortion(TDistortType::dtCrasher, 0.0f).M, 255.0);
}

TEST(Distortion, PowerSilencesBeyondUnitProduct) {
  const TDistortionConstants c = PrepareDistortion(TDistortType::dtPower, 1.0f);
  // With K = 20.0001, x = 0.5 gives z ≈ 10 and x = -0.05 gives |z| = 1.000005, both beyond 1 and
  // so silenced. x = 0.01 gives z ≈ 0.2, which passes.
  EXPECT_FLOAT_EQ(c.K, 20.0001f);
  EXPECT_EQ(Distort(TDistortType::dtPower, 0.5f, c), 0.0f);
  EXPECT_EQ(Distort(TDistortType::dtPower, -0.05f, c), 0.0f);  // |z| = 1.000005
  EXPECT_NE(Distort(TDistortType::dtPower, 0.01f, c), 0.0f);
  // Small k: the curve is normalised by D.
  const TDistortionConstants small = PrepareDistortion(TDistortType::dtPower, 0.1f);
  const double z = 0.5 * static_cast<double>(small.K);
  // For |z| within 1 the curve is 3(z − z³), scaled by D.
  EXPECT_EQ(Distort(TDistortType::dtPower, 0.5f, small), static_cast<float>(3 * (z - z * z * z) * small.D));
}

TEST(Distortion, PreparedConstants) {
  struct Case {
    TDistortType type;
    float amount;
    float k;
    double m;
    double d;
  };
  // Hard caps K at 0.99 for amount 1, and Hump gives the same constants for amounts 1 and 2.
  // Quantisize and Tube derive D from K as 1/K and 1/atan(K).
  const Case cases[] = {
      {TDistortType::dtHard, 0.25f, 0.5f, 0, 0},
      {TDistortType::dtHard, 1.0f, 0.99f, 0, 0},
      {TDistortType::dtClip, 1.0f, 4.0f, 0, 0},
      {TDistortType::dtQuantisize, 0.5f, 0.250001f, 0, 1.0 / static_cast<double>(0.250001f)},
      {TDistortType::dtHump, 1.0f, 1.92f, 1.0 - static_cast<double>(1.92f), 0},
      {TDistortType::dtHump, 2.0f, 1.92f, 1.0 - static_cast<double>(1.92f), 0},
      {TDistortType::dtHump, 0.0f, 0.0f, 1.0, 0},
      {TDistortType::dtZigzag, 1.0f, 32.0001f, 0, 1.0},
      {TDistortType::dtAsymmetric, 1.0f, 32.0001f, 0, 1.0 / 1.1},
      {TDistortType::dtTube, 0.0f, 0.001f, 0, 1.0 / std::atan(static_cast<double>(0.001f))},
  };
  for (const Case& c : cases) {
    const TDistortionConstants p = PrepareDistortion(c.type, c.amount);
    // K is a float and M and D are doubles, hence the two comparison precisions.
    EXPECT_FLOAT_EQ(p.K, c.k) << DistortTypeName(c.type) << " " << c.amount;
    EXPECT_DOUBLE_EQ(p.M, c.m) << DistortTypeName(c.type) << " " << c.amount;
    EXPECT_DOUBLE_EQ(p.D, c.d) << DistortTypeName(c.type) << " " << c.amount;
  }
}

TEST(Distortion, SmallAmountsAreNearlyTransparent) {
  // Hard with amount 0 is the identity; the normalised table curves are close to it.
  for (float x : {-0.9f, -0.3f, 0.0f, 0.2f, 0.7f}) {
    EXPECT_EQ(Curve(TDistortType::dtHard, 0.0f, x), x);
    EXPECT_NEAR(Curve(TDistortType::dtSine, 0.01f, x), x, 2e-3);
    // The triangle rises 1 per quarter turn: slope 2 / pi.
    EXPECT_NEAR(Curve(TDistortType::dtZigzag, 0.01f, x), x * 2.0 / 3.141592653589793, 5e-3);
  }
}

TEST(Distortion, ClipFoldsIntoHalfRange) {
  for (float x = -1.0f; x <= 1.0f; x += 0.013f) {
    // Clip at full amount keeps every output within ±0.5 across the input range [-1, 1].
    const float y = Curve(TDistortType::dtClip, 1.0f, x);
    EXPECT_GE(y, -0.5f);
    EXPECT_LE(y, 0.5f);
  }
}

TEST(Distortion, EveryCurveIsFiniteOverWideInput) {
  // Walks the enumeration by integer index up to kDistortTypeCount. The ASSERT stops at the first
  // non-finite output.
  for (int t = 0; t < kDistortTypeCount; ++t) {
    for (float a : {0.001f, 0.5f, 1.0f, 2.0f}) {
      const TDistortionConstants c = PrepareDistortion(static_cast<TDistortType>(t), a);
      for (float x = -4.0f; x <= 4.0f; x += 0.0371f) {
        const float y = Distort(static_cast<TDistortType>(t), x, c);
        ASSERT_TRUE(std::isfinite(y)) << DistortTypeName(static_cast<TDistortType>(t)) << " a " << a << " x " << x;
      }
    }
  }
}

}  // namespace
}  // namespace kelvane
