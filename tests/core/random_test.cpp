/*
 * Tests the shared random sequence and the ranged double and long generators that draw from it.
 * The sequence is the step that multiplies by 16807 modulo 2^31 - 1; it is checked against its
 * first values, 200000 exact powers and edge states. The ranged generators are checked for their
 * formula, range limits, rounding and wide ranges. A fixture resets the shared RandomSeed to 1 and
 * restores it afterwards, since the generators read and advance that one state.
 */
#include "core/random.h"

#include <cmath>
#include <set>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// Starts each test from the state the library is loaded with and restores the
// shared state afterwards.
class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fSaved = RandomSeed.load();
    RandomSeed = 1;
  }
  void TearDown() override { RandomSeed = fSaved; }

 private:
  uint32_t fSaved = 1;
};

TEST_F(RandomTest, FirstValuesOfTheSequence) {
  const uint32_t expected[] = {16807u, 282475249u, 1622650073u, 984943658u, 1144108930u};
  for (uint32_t e : expected) EXPECT_EQ(NextRandom(), e);
}

TEST_F(RandomTest, DivisionFreeStepEqualsPowersOf16807) {
  const uint64_t m = 2147483647u;
  uint64_t power = 1;
  for (int n = 1; n <= 200000; ++n) {
    // Computed in 64 bits, so the product of a state below 2^31 and 16807 cannot overflow.
    power = power * 16807u % m;
    ASSERT_EQ(NextRandom(), power) << "state " << n;
  }
}

TEST_F(RandomTest, StepIsExactAtTheEdgesOfTheStateRange) {
  // 127773 and 127774 straddle the point where s * 16807 first exceeds 2^31 - 1 (2147480811
  // against 2147497618). 65535 and 65536 straddle 2^16, and 0x7FFFFFFE is the largest state.
  const uint32_t states[] = {1u, 2u, 127773u, 127774u, 65535u, 65536u, 0x7FFFFFFEu, 0x40000000u,
                             0x7FFF0000u, 0x12345678u};
  for (uint32_t s : states)
    EXPECT_EQ(NextRandomState(s), static_cast<uint64_t>(s) * 16807u % 2147483647u) << s;
}

TEST_F(RandomTest, DoubleGeneratorFirstDraw) {
  TRangedDoubleRandomNumberGenerator g;
  EXPECT_DOUBLE_EQ(g.Generate(), 16807.0 * 4.656612875245797e-10);
  EXPECT_NEAR(16807.0 * 4.656612875245797e-10, 7.8264e-6, 1e-10);
}

TEST_F(RandomTest, DoubleGeneratorStaysStrictlyInsideItsRange) {
  struct Case {
    double min, max;
  };
  // The cases include a reversed range and an empty one; an empty range must return its single
  // value.
  const Case cases[] = {{0, 1}, {-0.5, 0.5}, {441, 242.55}, {1, 1}, {0, 1000}};
  for (const Case& c : cases) {
    TRangedDoubleRandomNumberGenerator g(c.min, c.max);
    const double lo = std::min(c.min, c.max), hi = std::max(c.min, c.max);
    for (int i = 0; i < 20000; ++i) {
      const double v = g.Generate();
      if (lo == hi) {
        ASSERT_EQ(v, lo);
      } else {
        ASSERT_GT(v, lo);
        ASSERT_LT(v, hi);
      }
    }
  }
}

TEST_F(RandomTest, DoubleGeneratorFollowsItsFormula) {
  TRangedDoubleRandomNumberGenerator g(3.25, -7.5);
  // Scale is the signed range times the constant, so with min above max the draws run downward
  // from min.
  EXPECT_EQ(g.Scale(), (-7.5 - 3.25) * 4.656612875245797e-10);
  RandomSeed = 777;
  const uint32_t next = NextRandomState(777);
  EXPECT_EQ(g.Generate(), 3.25 + g.Scale() * next);
}

TEST_F(RandomTest, LongGeneratorRanges) {
  TRangedLongRandomNumberGenerator fixed(441, 441);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(fixed.Generate(), 441);

  TRangedLongRandomNumberGenerator spread(441, 882);
  std::set<int32_t> seen;
  for (int i = 0; i < 200000; ++i) {
    const int32_t v = spread.Generate();
    ASSERT_GE(v, 441);
    ASSERT_LE(v, 882);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 442u);  // every whole number, the ends only through rounding

  TRangedLongRandomNumberGenerator full;  // 0 ... 2147483647
  RandomSeed = 1;
  EXPECT_EQ(full.Generate(), 16807);
}

TEST_F(RandomTest, LongGeneratorRoundsHalfToEven) {
  // Range 0 ... 2 * (2^31 - 1): each draw is exactly twice the state; the
  // range 0 ... (2^31 - 1) / 2 makes it exactly half, so odd states land on .5.
  TRangedLongRandomNumberGenerator half(0, 1073741823);
  const double scale = half.Scale();
  for (int i = 0; i < 1000; ++i) {
    const uint32_t s = NextRandomState(RandomSeed.load());
    const double exact = scale * s;
    const int32_t v = half.Generate();
    // Compared against nearbyint, which rounds half to even in the default rounding mode.
    EXPECT_EQ(v, static_cast<int32_t>(std::nearbyint(exact)));
    if (exact - std::floor(exact) == 0.5) {
      EXPECT_EQ(v % 2, 0);
    }
  }
  // A reversed range still yields values between its two ends.
  TRangedLongRandomNumberGenerator reversed(10, 0);
  for (int i = 0; i < 1000; ++i) {
    const int32_t v = reversed.Generate();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 10);
  }
}

TEST_F(RandomTest, LongGeneratorWideRangeDoesNotOverflow) {
  // The range spans 2^32 - 1, more than an int32 holds, so the test checks only that the draws
  // complete and that Scale stays positive.
  TRangedLongRandomNumberGenerator wide(INT32_MIN, INT32_MAX);
  for (int i = 0; i < 1000; ++i) {
    const int32_t v = wide.Generate();
    (void)v;
  }
  EXPECT_GT(wide.Scale(), 0.0);
}

}  // namespace
}  // namespace kelvane
