/*
 * Tests 2048-entry sine and triangle tables that each hold one period, and the TableSin and
 * TableTri lookups. A lookup scales the angle by 2048 / (2 * pi) entries per radian and truncates
 * toward zero. It wraps the index with & 2047 and interpolates linearly in double between adjacent
 * entries.
 */
#include "dsp/wave_tables.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(WaveTables, SineTableHoldsOnePeriod) {
  for (int i = 0; i < kWaveTableSize; ++i)
    EXPECT_EQ(SineTable[i], static_cast<float>(std::sin(2.0 * kPi * i / 2048.0))) << i;
  EXPECT_EQ(SineTable[0], 0.0f);
  EXPECT_EQ(SineTable[512], 1.0f);
  EXPECT_EQ(SineTable[1536], -1.0f);
}

TEST(WaveTables, TriangleTableCorners) {
  struct Case {
    int index;
    float value;
  };
  // The triangle rises by 1/512 per entry to 1 at 512, falls to -1 at 1536, and climbs back toward
  // 0.
  const Case cases[] = {{0, 0.0f},    {1, 1.0f / 512},   {256, 0.5f},  {512, 1.0f},
                        {768, 0.5f},  {1024, 0.0f},      {1280, -0.5f}, {1536, -1.0f},
                        {1792, -0.5f}, {2047, -1.0f / 512}};
  for (const Case& c : cases) EXPECT_EQ(TriangleTable[c.index], c.value) << c.index;
}

TEST(WaveTables, LookupValues) {
  struct Case {
    const char* name;
    float (*fn)(double);
    double x;
    float expected;
  };
  const Case cases[] = {
      {"sin(pi/2)", TableSin, kPi / 2, 1.0f},
      {"sin(0)", TableSin, 0.0, 0.0f},
      {"sin(-pi/2)", TableSin, -kPi / 2, -1.0f},
      {"tri(pi)", TableTri, kPi, 0.0f},
      {"tri(-pi/2)", TableTri, -kPi / 2, -1.0f},
      {"tri(pi/2)", TableTri, kPi / 2, 1.0f},
      {"tri(3pi/2)", TableTri, 3 * kPi / 2, -1.0f},
      {"tri(2pi+pi/2) wraps", TableTri, 2 * kPi + kPi / 2, 1.0f},
      {"sin(-2pi-pi/2) wraps", TableSin, -2 * kPi - kPi / 2, -1.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.fn(c.x), c.expected, 1e-6) << c.name;
}

// The lookup follows its definition to the bit: truncation toward zero, the
// position wrapped with "and 2047", interpolation in double.
TEST(WaveTables, LookupMatchesDefinitionIncludingNegativePositions) {
  for (double x = -50.0; x < 50.0; x += 0.0137) {
    const double p = x * 325.94932345220167;
    // Truncation moves negative positions toward zero. The & 2047 on the int then wraps negative
    // indices into the table.
    const int32_t k = static_cast<int32_t>(std::trunc(p));
    const double f = p - k;
    const double a = SineTable[k & 2047];
    const double b = SineTable[(k + 1) & 2047];
    EXPECT_EQ(TableSin(x), static_cast<float>(a + (b - a) * f)) << x;
    const double ta = TriangleTable[k & 2047];
    const double tb = TriangleTable[(k + 1) & 2047];
    EXPECT_EQ(TableTri(x), static_cast<float>(ta + (tb - ta) * f)) << x;
  }
}

TEST(WaveTables, InterpolatesLinearlyBetweenEntries) {
  // Half way between entries 0 and 1 of the triangle: 1/1024.
  EXPECT_FLOAT_EQ(TableTri(0.5 / 325.94932345220167), 1.0f / 1024);
  // Just below zero the position truncates to 0 and wraps nothing.
  EXPECT_NEAR(TableTri(-0.5 / 325.94932345220167), -1.0f / 1024, 1e-9);
}

TEST(WaveTables, HugeOrNonFiniteAnglesStayInsideTheTable) {
  // For huge or non-finite angles the test only requires a finite result within plus or minus 1.
  const double xs[] = {1e30, -1e30, 1e300, INFINITY, -INFINITY, NAN};
  for (double x : xs) {
    const float s = TableSin(x);
    EXPECT_TRUE(std::isfinite(s) && std::fabs(s) <= 1.0f) << x;
    const float t = TableTri(x);
    EXPECT_TRUE(std::isfinite(t) && std::fabs(t) <= 1.0f) << x;
  }
}

}  // namespace
}  // namespace kelvane
